; TMEMCHK.COM: checks the ADPCM memory as a driver for boards with it does at install.
; It writes 32 bytes into the first 32-byte unit (memory-write mode, 00h = 60h), then
; reads them back (memory-read mode, 00h = 20h, two reads that pass first), each byte as
; such a driver reads it: wait until status 1 shows BUSY (bit 7) clear, select 08h, wait
; for BRDY (bit 3), read the data port, clear the flags (10h = 80h). Every register write
; first waits for BUSY to clear. It ends with code 0 when every byte came back, else 1.
        cpu     286
        org     100h

OPNA_A1 equ     018Ch
OPNA_D1 equ     018Eh
BYTES   equ     32

start:  mov     si, setup_write
        call    regs
        xor     cx, cx
.put:   mov     al, cl                  ; the pattern: 3 + 7 k
        mov     bl, 7
        mul     bl
        add     al, 3
        mov     ah, al
        mov     al, 08h
        call    write
        inc     cx
        cmp     cx, BYTES
        jb      .put
        mov     si, setup_read
        call    regs
        call    read                    ; the two reads that pass
        call    read
        xor     cx, cx
.get:   call    read
        mov     bh, al
        mov     al, cl
        mov     bl, 7
        mul     bl
        add     al, 3
        cmp     al, bh
        jne     .bad
        inc     cx
        cmp     cx, BYTES
        jb      .get
        mov     dx, msg_ok
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h
.bad:   mov     dx, msg_bad
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

; busy: waits until status 1 shows BUSY clear.
busy:   push    ax
        push    dx
        mov     dx, OPNA_A1
.w:     in      al, dx
        test    al, 80h
        jnz     .w
        pop     dx
        pop     ax
        ret

; write: AH to register AL of the second bank.
write:  push    dx
        call    busy
        mov     dx, OPNA_A1
        out     dx, al
        mov     dx, OPNA_D1
        xchg    al, ah
        out     dx, al
        xchg    al, ah
        pop     dx
        ret

; regs: the (register, value) pairs at SI up to register FFh.
regs:   lodsw
        cmp     al, 0FFh
        je      .done
        call    write
        jmp     regs
.done:  ret

; read: AL = the next byte of the memory.
read:   push    dx
        call    busy
        mov     dx, OPNA_A1
        mov     al, 08h
        out     dx, al
.brdy:  in      al, dx
        test    al, 08h
        jz      .brdy
        mov     dx, OPNA_D1
        in      al, dx
        push    ax
        mov     ax, 8010h               ; flag reset
        call    write
        pop     ax
        pop     dx
        ret

setup_write:
        db      00h, 01h                ; reset
        db      01h, 02h                ; x8 memory: 32-byte units
        db      02h, 00h, 03h, 00h      ; start unit 0
        db      04h, 00h, 05h, 00h      ; stop unit 0
        db      0Ch, 0FFh, 0Dh, 0FFh    ; limit
        db      00h, 60h                ; memory write
        db      0FFh, 0FFh
setup_read:
        db      00h, 00h
        db      00h, 01h
        db      00h, 20h                ; memory read
        db      01h, 02h
        db      02h, 00h, 03h, 00h
        db      04h, 00h, 05h, 00h
        db      0FFh, 0FFh
msg_ok  db      'TMEMCHK: the ADPCM memory answers', 13, 10, '$'
msg_bad db      'TMEMCHK: the ADPCM memory gave other bytes', 13, 10, '$'
