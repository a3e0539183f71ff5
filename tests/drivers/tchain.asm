; TCHAIN.COM: a resident written for Tavik's tests that hooks INT 21h and chains every
; call it does not answer itself to the vector it found there, as many resident
; programs do. It answers AH=FEh with AX=1234h, so that a test can see it is there.
; With the argument "60" it hooks INT 60h instead, chaining to the driver there.
        cpu     286
        org     100h

start:  jmp     install

old21   dd      0

int21:  cmp     ah, 0FEh
        je      .mine
        jmp     far [cs:old21]
.mine:  mov     ax, 1234h
        iret

install:
        mov     al, 21h
        cmp     byte [82h], '6'
        jne     .hook
        mov     al, 60h
        mov     byte [msg + 12], '6'
        mov     byte [msg + 13], '0'
.hook:  mov     [vec], al
        mov     ah, 35h
        int     21h
        mov     [old21], bx
        mov     [old21 + 2], es
        mov     dx, int21
        mov     al, [vec]
        mov     ah, 25h
        int     21h
        mov     dx, msg
        mov     ah, 09h
        int     21h
        mov     dx, (install - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

msg     db      'TCHAIN: INT 21h hooked', 13, 10, '$'
vec     db      0
