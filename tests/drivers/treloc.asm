; TRELOC.EXE: an .EXE written for Tavik's tests, with its code, data and stack in
; segments of their own that the loader relocates. It prints its own path from the end
; of its environment, then a text from its data segment through a far call into a second
; code segment, and ends with exit code 42.
        cpu     286

hdr:    db      'MZ'
        dw      file_len % 512
        dw      (file_len + 511) / 512
        dw      2                       ; relocations
        dw      (image - hdr) / 16      ; header paragraphs
        dw      10h                     ; extra paragraphs needed
        dw      0FFFFh                  ; and wanted
        dw      STACK_PARA              ; SS, relative to the image
        dw      100h                    ; SP
        dw      0                       ; checksum
        dw      main - image            ; IP
        dw      0                       ; CS, relative to the image
        dw      relocs - hdr
        dw      0
relocs: dw      fix_data - image + 1, 0
        dw      fix_far - image + 3, 0
        align   16, db 0

DATA_PARA  equ  10h
FAR_PARA   equ  20h
STACK_PARA equ  30h

image:
main:   ; The path at the end of the environment: skip the strings up to the empty one,
        ; then the count word.
        mov     es, [2Ch]
        xor     di, di
        xor     al, al
        mov     cx, 8000h
.skip:  repne   scasb
        cmp     byte [es:di], 0
        jne     .skip
        add     di, 3
.path:  mov     dl, [es:di]
        or      dl, dl
        jz      .pathend
        mov     ah, 02h
        int     21h
        inc     di
        jmp     .path
.pathend:
fix_data:
        mov     ax, DATA_PARA           ; relocated: the data segment
        mov     ds, ax
fix_far:
        call    FAR_PARA:0              ; relocated: the second code segment
        mov     ax, 4C2Ah
        int     21h

        times   DATA_PARA * 16 - ($ - image) db 0
data:   db      13, 10, 'relocated', 13, 10, '$'

        times   FAR_PARA * 16 - ($ - image) db 0
far_proc:
        mov     dx, 0                   ; the text at the start of the data segment
        mov     ah, 09h
        int     21h
        retf

        times   STACK_PARA * 16 - ($ - image) db 0
        times   100h db 0               ; the stack
file_len equ    $ - hdr
