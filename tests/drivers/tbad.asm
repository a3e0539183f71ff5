; TBAD.COM: a program written for Tavik's tests that goes wrong as its first argument
; says: "opcode" executes an instruction the processor does not know, "nowhere" jumps
; into the vector table, "hang" stays resident on INT 60h with the marks of a PMD-style
; driver and a handler that never returns, "rom" fills F000:0000-FFFF with JMP $ and
; ends, "mcb" overwrites the first memory control block and ends, "free" frees the
; memory of the resident on INT 60h and ends, "loop" loops for ever, "spin" repeats an
; IN string instruction FFFFFFFFh times.
        cpu     386
        org     100h

start:  jmp     near main
        db      0, 0
        db      'PMD', 0                ; at 0105h

hang:   jmp     hang

main:   mov     al, [82h]               ; the first letter of the first argument
        cmp     al, 'o'
        je      .opcode
        cmp     al, 'n'
        je      .nowhere
        cmp     al, 'h'
        je      .hang
        cmp     al, 'r'
        je      .rom
        cmp     al, 'm'
        je      .mcb
        cmp     al, 'f'
        je      .free
        cmp     al, 'l'
        je      .loop
        cmp     al, 's'
        je      .spin
        mov     ax, 4C01h
        int     21h
.rom:   mov     ax, 0F000h
        mov     es, ax
        xor     di, di
        mov     cx, 8000h
        mov     ax, 0FEEBh              ; EB FE
        cld
        rep     stosw
        mov     ax, 4C00h
        int     21h
.mcb:   mov     ax, 0100h
        mov     es, ax
        mov     byte [es:0], 'X'
        mov     ax, 4C00h
        int     21h
.free:  mov     ax, 3560h
        int     21h
        mov     ah, 49h
        int     21h
        mov     ax, 4C00h
        int     21h
.loop:  jmp     .loop
.spin:  mov     ecx, 0FFFFFFFFh
        mov     dx, 0188h
        mov     di, 0200h
        cld
        a32 rep insb
        mov     ax, 4C00h
        int     21h
.opcode:
        db      0Fh, 0FFh
.nowhere:
        jmp     0000h:0100h
.hang:  mov     si, text
        mov     di, 81h
        mov     cx, text_len
        rep     movsb
        mov     dx, hang
        mov     ax, 2560h
        int     21h
        mov     dx, (main - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

text    db      'PMD that hangs', 0
text_len equ    $ - text
