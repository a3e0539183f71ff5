; TBAD.COM: a program written for Tavik's tests that goes wrong as its first argument
; says: "opcode" executes an instruction the processor does not know, "nowhere" jumps
; into the vector table, "hang" stays resident on INT 60h with the marks of a PMD-style
; driver and a handler that never returns.
        cpu     286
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
        mov     ax, 4C01h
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
