; TDIV.COM: a program written for Tavik's tests that raises the processor's divide error
; in the way its first argument says:
;   z  DIV by zero                     i  IDIV 8000h:0000h by FFFFh (a register)
;   m  the same IDIV from memory       a  AAM 0
;   e  IDIV EDX:EAX = 8000000000000000h by FFFFFFFFh
;   s  the same through a 32-bit address with a scaled index
;   h  AAM 0 with its own INT 00h handler, which ends with code 3 when the exception's
;      frame returns to the faulting instruction (as on the 286 and later), else 4
;   r  stays resident with a handler on the interval timer (IRQ0) that divides by zero
;   t  prints a text without a line break at its end, and ends
        cpu     386
        org     100h

start:  jmp     main

oldirq  dd      0
old0    dd      0

irq0:   push    ax
        push    bx
        xor     bl, bl
        mov     ax, 1234h
        div     bl                      ; the divide error, inside a resident's handler
        mov     al, 20h
        out     00h, al
        pop     bx
        pop     ax
        iret

resident_end:

main:   mov     al, [82h]
        cmp     al, 'z'
        je      .z
        cmp     al, 'i'
        je      .i
        cmp     al, 'm'
        je      .m
        cmp     al, 'a'
        je      .a
        cmp     al, 'e'
        je      .e
        cmp     al, 's'
        je      .s
        cmp     al, 'h'
        je      .h
        cmp     al, 'r'
        je      .r
        cmp     al, 't'
        je      .t
        mov     ax, 4C01h
        int     21h
.z:     xor     bl, bl
        mov     ax, 10
        div     bl
        jmp     survived
.i:     mov     dx, 8000h
        xor     ax, ax
        mov     bx, 0FFFFh
        idiv    bx
        jmp     survived
.m:     mov     dx, 8000h
        xor     ax, ax
        mov     bx, minus1
        idiv    word [bx]
        jmp     survived
.a:     mov     ax, 1234h
        aam     0
        jmp     survived
.e:     mov     edx, 80000000h
        xor     eax, eax
        mov     ecx, 0FFFFFFFFh
        idiv    ecx
        jmp     survived
.s:     mov     edx, 80000000h
        xor     eax, eax
        xor     ebx, ebx
        mov     bx, minus1 - 8
        mov     esi, 2
        idiv    dword [ebx + esi * 4]
        jmp     survived
.h:     mov     ax, 3500h
        int     21h
        mov     [old0], bx
        mov     [old0 + 2], es
        mov     dx, own0
        mov     ax, 2500h
        int     21h
.faulty: aam    0
        jmp     survived
.r:     mov     ax, 3508h
        int     21h
        mov     [oldirq], bx
        mov     [oldirq + 2], es
        mov     dx, irq0
        mov     ax, 2508h
        int     21h
        mov     al, 36h                 ; counter 0, mode 3, a period of 65536 clocks
        out     77h, al
        xor     al, al
        out     71h, al
        out     71h, al
        in      al, 02h                 ; IRQ0 unmasked
        and     al, 0FEh
        out     02h, al
        mov     dx, (resident_end - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
.t:     mov     dx, text
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

own0:   pop     bx                      ; the exception's return address
        push    ds
        lds     dx, [old0]              ; DOS's handler back, as a program leaves it
        mov     ax, 2500h
        int     21h
        pop     ds
        cmp     bx, main.faulty
        mov     ax, 4C03h
        je      .end
        mov     al, 04h
.end:   int     21h

survived:
        mov     ax, 4C09h               ; the division went on as if nothing happened
        int     21h

minus1  dd      0FFFFFFFFh
text    db      'no line end$'
