; TVOICE.COM: sets up an FM voice on the sound board's first channel and ends, as a
; game's loader does before its driver plays. Algorithm 7 with only operator 4 sounding,
; at full level with the fastest attack and no decay, multiple 15, both speakers: a plain
; sine whose pitch is the channel's F-number, so that a test can find each note by its
; spectrum.
        cpu     286
        org     100h

OPNA_A  equ     0188h
OPNA_D  equ     018Ah

start:  mov     si, voice
.next:  lodsw                           ; AL = register, AH = value
        cmp     al, 0FFh
        je      .done
        mov     dx, OPNA_A
        mov     bl, al
.busy:  in      al, dx                  ; the chip takes a write once it is not busy
        test    al, 80h
        jnz     .busy
        mov     al, bl
        out     dx, al
        mov     dx, OPNA_D
        mov     al, ah
        out     dx, al
        jmp     .next
.done:  mov     dx, msg
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

; register, value
voice   db      0B0h, 07h               ; no feedback, algorithm 7
        db      0B4h, 0C0h              ; left and right
        db      30h, 0Fh, 34h, 0Fh, 38h, 0Fh, 3Ch, 0Fh   ; multiple 15
        db      40h, 7Fh, 44h, 7Fh, 48h, 7Fh, 4Ch, 00h   ; operator 4 alone at full level
        db      50h, 1Fh, 54h, 1Fh, 58h, 1Fh, 5Ch, 1Fh   ; fastest attack
        db      60h, 00h, 64h, 00h, 68h, 00h, 6Ch, 00h   ; no decay
        db      70h, 00h, 74h, 00h, 78h, 00h, 7Ch, 00h
        db      80h, 0Fh, 84h, 0Fh, 88h, 0Fh, 8Ch, 0Fh   ; sustain at the top, fast release
        db      0FFh, 0FFh
msg     db      'TVOICE: voice set', 13, 10, '$'
