; TPCM86.COM: plays a sine through the 86 board's PCM unit the way a PCM driver for that
; board does: 8-bit stereo frames at 22,050 Hz, a FIFO filled with 256 frames before
; PLAY, an interrupt when it holds fewer than 256 bytes, and 128 more frames on each.
; It stays resident on INT 60h: AH=00h starts the sine, AH=01h stops it; a P on the
; command line (TPCM86 /P) starts it at once. The word at 0103h counts the refills, for
; tests.
        cpu     286
        org     100h

OPNA_A  equ     0188h
BOARD   equ     0A460h
PCM_VOL equ     0A466h
PCM_CTL equ     0A468h
PCM_DAC equ     0A46Ah
PCM_DAT equ     0A46Ch
PCM_MUT equ     0A66Eh
RATE    equ     2                       ; 22,050 Hz
PREFILL equ     256                     ; frames before PLAY
REFILL  equ     128                     ; frames on each interrupt

start:  jmp     near install
refills dw      0                       ; at 0103h

; ---- resident data --------------------------------------------------------------------
old60   dd      0
oldirq  dd      0
pos     dw      0                       ; the next frame of the sine
; One period of the sine, 32 frames, amplitude 100.
wave    db      0, 20, 38, 56, 71, 83, 92, 98, 100, 98, 92, 83, 71, 56, 38, 20
        db      0, -20, -38, -56, -71, -83, -92, -98, -100, -98, -92, -83, -71, -56, -38, -20

; ---- INT 60h ------------------------------------------------------------------------
int60:  cmp     ah, 00h
        je      .start
        cmp     ah, 01h
        je      .stop
        iret
.start: call    pcm_start
        iret
.stop:  call    pcm_stop
        iret

; ctl_and / ctl_or: A468h read, ANDed / ORed with AH, written back (PC-98 I/O wait first).
ctl_and:
        push    dx
        mov     dx, PCM_CTL
        in      al, dx
        and     al, ah
        out     5Fh, al
        out     dx, al
        pop     dx
        ret
ctl_or: push    dx
        mov     dx, PCM_CTL
        in      al, dx
        or      al, ah
        out     5Fh, al
        out     dx, al
        pop     dx
        ret

; feed: CX frames of the sine into the FIFO, the same byte for left and right.
feed:   push    ax
        push    bx
        push    dx
        mov     dx, PCM_DAT
.frame: mov     bx, [cs:pos]
        and     bx, 31
        mov     al, [cs:wave + bx]
        out     dx, al
        out     dx, al
        inc     word [cs:pos]
        loop    .frame
        pop     dx
        pop     bx
        pop     ax
        ret

pcm_start:
        push    ax
        push    cx
        push    dx
        cli
        mov     ah, 7Fh                 ; stop
        call    ctl_and
        mov     ah, 0BFh                ; play, not record
        call    ctl_and
        mov     ah, 08h                 ; empty the FIFO
        call    ctl_or
        mov     ah, 0F7h
        call    ctl_and
        mov     ah, 0DFh                ; interrupt off: A46Ah takes the format
        call    ctl_and
        mov     ah, 0EFh                ; acknowledge
        call    ctl_and
        mov     dx, PCM_DAC
        mov     al, 0F2h                ; 8-bit stereo
        out     dx, al
        mov     ah, 0F8h                ; the rate
        call    ctl_and
        mov     ah, RATE
        call    ctl_or
        mov     dx, PCM_VOL
        mov     al, 0A0h                ; the PCM at full level
        out     dx, al
        mov     word [cs:pos], 0
        mov     cx, PREFILL
        call    feed
        mov     ah, 10h
        call    ctl_or
        mov     ah, 20h                 ; interrupt on: A46Ah takes the threshold
        call    ctl_or
        mov     dx, PCM_DAC
        mov     al, 01h                 ; 256 bytes
        out     dx, al
        mov     ah, 80h                 ; play
        call    ctl_or
        sti
        pop     dx
        pop     cx
        pop     ax
        ret

pcm_stop:
        push    ax
        mov     ah, 7Fh
        call    ctl_and
        mov     ah, 08h
        call    ctl_or
        mov     ah, 0F7h
        call    ctl_and
        mov     ah, 0DFh
        call    ctl_and
        mov     ah, 0EFh
        call    ctl_and
        mov     ah, 10h
        call    ctl_or
        pop     ax
        ret

; ---- the board's interrupt, shared by the PCM unit and the chip ------------------------
board:  push    ax
        push    cx
        push    dx
.again: mov     dx, PCM_CTL
        in      al, dx
        test    al, 10h
        jz      .chip
        inc     word [cs:refills]
        mov     cx, REFILL
        call    feed
        mov     ah, 0EFh                ; acknowledge, and set the bit again
        call    ctl_and
        mov     ah, 10h
        call    ctl_or
        jmp     .again
.chip:  mov     dx, OPNA_A              ; this driver runs no chip timer
        in      al, dx
        test    al, 03h
        jz      .eoi
.busy:  in      al, dx                  ; the chip takes no write while BUSY
        test    al, 80h
        jnz     .busy
        mov     al, 27h
        out     dx, al
        mov     dx, OPNA_A + 2
        mov     al, 30h
        out     dx, al
        jmp     .again
.eoi:   mov     al, 20h                 ; end of interrupt: the slave, then the master
        out     08h, al
        out     00h, al
        pop     dx
        pop     cx
        pop     ax
        iret

resident_end:

; ---- install (not kept) -------------------------------------------------------------
irqtab  db      0Bh, 15h, 12h, 14h
masktab db      08h, 00h
        db      00h, 20h
        db      00h, 04h
        db      00h, 10h

; play_arg: starts the sine when the command line holds a P.
play_arg:
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.next:  jcxz    .done
        lodsb
        dec     cx
        or      al, 20h                 ; P and p alike
        cmp     al, 'p'
        jne     .next
        call    pcm_start
.done:  ret

install:
        mov     dx, BOARD
        in      al, dx
        cmp     al, 0FFh
        je      .noboard
        mov     al, 01h                 ; the chip's second bank on
        out     dx, al
        mov     dx, PCM_MUT             ; the PCM unmuted
        in      al, dx
        and     al, 0FEh
        out     dx, al
        call    pcm_stop

        xor     ax, ax
        mov     es, ax
        cli
        mov     ax, [es:60h * 4]
        mov     [old60], ax
        mov     ax, [es:60h * 4 + 2]
        mov     [old60 + 2], ax
        mov     word [es:60h * 4], int60
        mov     [es:60h * 4 + 2], cs

        mov     dx, OPNA_A              ; the board's vector from its INT jumper
        mov     al, 0Eh
        out     dx, al
        mov     dx, OPNA_A + 2
        in      al, dx
        shr     al, 6
        xor     ah, ah
        mov     si, ax
        mov     bl, [irqtab + si]
        xor     bh, bh
        shl     bx, 2
        mov     ax, [es:bx]
        mov     [oldirq], ax
        mov     ax, [es:bx + 2]
        mov     [oldirq + 2], ax
        mov     word [es:bx], board
        mov     [es:bx + 2], cs
        shl     si, 1
        in      al, 02h
        mov     ah, [masktab + si]
        or      ah, ah
        jnz     .master
        and     al, 7Fh
        jmp     .setm
.master:
        not     ah
        and     al, ah
.setm:  out     02h, al
        mov     ah, [masktab + si + 1]
        or      ah, ah
        jz      .unmasked
        in      al, 0Ah
        not     ah
        and     al, ah
        out     0Ah, al
.unmasked:
        sti
        call    play_arg

        mov     dx, msg_ok
        mov     ah, 09h
        int     21h
        mov     es, [2Ch]
        mov     ah, 49h
        int     21h
        mov     dx, (resident_end - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
.noboard:
        mov     dx, msg_none
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

msg_ok  db      'TPCM86: resident on INT 60h', 13, 10, '$'
msg_none db     'TPCM86: no 86 board', 13, 10, '$'
