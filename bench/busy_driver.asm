; TBUSY.COM: a benchmark's music driver that works on every tick as a real one does. It
; stays resident on INT 60h (AH=00h start, 01h stop, 06h DS:DX = its song buffer) and on
; each interrupt of the sound board's timer B walks the song of nine channels (six FM, three
; SSG): it reads their events, works out each channel's pitch with a software vibrato and
; its level with a software envelope and the master volume, and writes the chip's pitch,
; level and key registers, polling the chip's busy flag before every write.
;
; The song: nine words, each channel's stream as an offset into the buffer (FFFFh: the
; channel is silent). Events:
;   00h-5Fh len           a note (octave x 12 + semitone) for len ticks
;   80h len               a rest
;   F0h v                 the channel's level (0-127)
;   F1h d                 detune, a signed step of the F-number or tone period
;   F2h depth speed       vibrato
;   F3h rate              the envelope's fall per tick
;   FFh                   back to the stream's start
        cpu     286
        org     100h

BUFSIZE equ     4096                    ; a power of two: stream offsets wrap inside it
NCHAN   equ     9
NFM     equ     6
OPNA_A  equ     0188h                   ; bank 0: address (reads status), data
OPNA_B  equ     018Ch                   ; bank 1
TIMER_B equ     220                     ; (256 - 220) x 2304 master clocks: about 96 ticks/s
MAXEVENTS equ   16                      ; events read on one tick at most

struc chan
  .ptr:    resw 1                       ; next event, an offset into the buffer
  .start:  resw 1                       ; where FFh goes back to; FFFFh: silent
  .base:   resw 1                       ; F-number or tone period of the note
  .phase:  resw 1                       ; vibrato phase
  .len:    resb 1                       ; ticks left of the note or rest
  .block:  resb 1                       ; octave
  .level:  resb 1                       ; the channel's level
  .env:    resb 1                       ; the level the envelope has reached
  .rate:   resb 1
  .detune: resb 1
  .depth:  resb 1
  .speed:  resb 1
  .keyon:  resb 1                       ; 1: key on at this tick's writes
  .index:  resb 1                       ; FM channel 0-5, SSG channel 0-2
endstruc

start:  jmp     near install

; ---- resident data --------------------------------------------------------------------
old60   dd      0
onslave db      0                       ; the board's line is on the slave controller
playing db      0
master  db      0E0h                    ; master volume, 0-255
chans   times NCHAN * chan_size db 0

; Operator level offsets (attenuation) of the FM voice, operators 1-4.
optl    db      24, 30, 18, 0
; F-numbers of C to B at block 0 and SSG tone periods of C to B at octave 0.
fmtab   dw      026Ah, 028Fh, 02B6h, 02DFh, 030Bh, 0339h, 036Ah, 039Eh, 03D5h, 0410h, 044Eh, 048Fh
ssgtab  dw      0EE8h, 0E12h, 0D48h, 0C89h, 0BD5h, 0B2Bh, 0A8Ah, 09F3h, 0964h, 08DDh, 085Eh, 07E6h

; ---- INT 60h ------------------------------------------------------------------------
int60:  cmp     ah, 00h
        je      .start
        cmp     ah, 01h
        je      .stop
        cmp     ah, 06h
        je      .buffer
        iret
.start: pusha
        push    ds
        push    cs
        pop     ds
        call    setup
        mov     byte [playing], 1
        pop     ds
        popa
        iret
.stop:  pusha
        push    ds
        push    cs
        pop     ds
        mov     byte [playing], 0
        call    silence
        pop     ds
        popa
        iret
.buffer:
        mov     dx, cs
        mov     ds, dx
        mov     dx, buffer
        iret

; write: AH = register, AL = value, DX = the bank's address port. Waits while the chip
; says it is busy, as the chip wants between writes.
write:  push    ax
.busy:  in      al, dx
        test    al, 80h
        jnz     .busy
        mov     al, ah
        out     dx, al
        pop     ax
        add     dx, 2
        out     dx, al
        sub     dx, 2
        ret

; fm_port: DX = the address port of FM channel [si + chan.index], BL = its number
; within the bank (0-2).
fm_port:
        mov     bl, [si + chan.index]
        mov     dx, OPNA_A
        cmp     bl, 3
        jb      .done
        sub     bl, 3
        mov     dx, OPNA_B
.done:  ret

; setup: the channels from the song's header, the FM voice on all six, SSG tones on, and
; timer B.
setup:  mov     dx, OPNA_A
        mov     ax, 2983h               ; six FM channels; timers A and B may interrupt
        call    write
        mov     ax, 0738h               ; SSG: tones on, noise off
        call    write
        mov     si, chans
        xor     di, di                  ; the header's word
        xor     cx, cx
.chan:  mov     bx, [buffer + di]
        cmp     bx, BUFSIZE
        jb      .used
        mov     bx, 0FFFFh
.used:  mov     [si + chan.ptr], bx
        mov     [si + chan.start], bx
        mov     byte [si + chan.len], 1
        mov     byte [si + chan.level], 100
        mov     byte [si + chan.env], 0
        mov     byte [si + chan.rate], 0
        mov     byte [si + chan.detune], 0
        mov     byte [si + chan.depth], 0
        mov     byte [si + chan.keyon], 0
        mov     al, cl
        cmp     al, NFM
        jb      .idx
        sub     al, NFM
.idx:   mov     [si + chan.index], al
        cmp     cl, NFM
        jae     .nextc
        call    voice
.nextc: add     si, chan_size
        add     di, 2
        inc     cx
        cmp     cx, NCHAN
        jb      .chan
        mov     dx, OPNA_A
        mov     ax, 2600h + TIMER_B
        call    write
        mov     ax, 272Ah               ; load and enable timer B, reset its flag
        call    write
        ret

; voice: algorithm 4, feedback 3, both speakers, a plain envelope, on the FM channel at SI.
voice:  push    cx
        call    fm_port
        mov     ah, 30h                 ; from 30h (detune/multiple) to 8Ch (sustain/release)
        add     ah, bl
.reg:   mov     al, ah
        and     al, 0F0h
        cmp     al, 30h
        jne     .notmul
        mov     al, 01h
        jmp     .put
.notmul:
        cmp     al, 40h
        jne     .nottl
        mov     al, 7Fh                 ; silent until the first tick sets the levels
        jmp     .put
.nottl: cmp     al, 50h
        jne     .notar
        mov     al, 1Fh
        jmp     .put
.notar: cmp     al, 80h
        jne     .other
        mov     al, 27h
        jmp     .put
.other: mov     al, 04h
.put:   call    write
        add     ah, 4
        cmp     ah, 90h
        jb      .reg
        mov     ah, 0B0h
        add     ah, bl
        mov     al, 1Ch
        call    write
        mov     ah, 0B4h
        add     ah, bl
        mov     al, 0C0h
        call    write
        pop     cx
        ret

; silence: every FM key off, every SSG level 0.
silence:
        mov     dx, OPNA_A
        mov     cx, NFM
        mov     bl, 0
.key:   mov     ah, 28h
        mov     al, bl
        call    write
        inc     bl
        cmp     bl, 3
        jne     .skip
        inc     bl                      ; 3 is no channel
.skip:  loop    .key
        mov     ax, 0800h
        call    write
        mov     ax, 0900h
        call    write
        mov     ax, 0A00h
        call    write
        ret

; ---- the board's interrupt: one tick ---------------------------------------------------
board:  pusha
        push    ds
        push    cs
        pop     ds
        mov     dx, OPNA_A
        mov     ax, 272Ah               ; reset timer B's flag and reload it
        call    write
        cmp     byte [playing], 0
        je      .eoi
        mov     si, chans
        mov     cx, NCHAN
.each:  cmp     word [si + chan.start], 0FFFFh
        je      .skip
        push    cx
        call    tick
        pop     cx
.skip:  add     si, chan_size
        loop    .each
.eoi:   mov     al, 20h                 ; end of interrupt
        cmp     byte [onslave], 0
        je      .master
        out     08h, al
.master:
        out     00h, al
        pop     ds
        popa
        iret

; fetch: AL = the next byte of the channel's stream at SI.
fetch:  mov     bx, [si + chan.ptr]
        and     bx, BUFSIZE - 1
        mov     al, [buffer + bx]
        inc     bx
        mov     [si + chan.ptr], bx
        ret

; keyoff: the FM channel at SI stops sounding.
keyoff: mov     bl, [si + chan.index]
        cmp     bl, 3
        jb      .code
        inc     bl                      ; bank 1's channels are 4-6
.code:  mov     dx, OPNA_A
        mov     ah, 28h
        mov     al, bl
        jmp     write

; tick: the channel at SI, CL = NCHAN - its number (FM while CL > NCHAN - NFM).
tick:   mov     [kind], cl
        dec     byte [si + chan.len]
        jnz     .update
        mov     byte [events], MAXEVENTS
.event: dec     byte [events]
        jz      .held
        call    fetch
        cmp     al, 60h
        jb      .note
        cmp     al, 80h
        je      .rest
        cmp     al, 0F0h
        je      .level
        cmp     al, 0F1h
        je      .detune
        cmp     al, 0F2h
        je      .vibrato
        cmp     al, 0F3h
        je      .rate
        cmp     al, 0FFh
        jne     .event                  ; an unknown byte is passed over
        mov     ax, [si + chan.start]
        mov     [si + chan.ptr], ax
        jmp     .event
.held:  mov     byte [si + chan.len], 1 ; too many events: go on next tick
        jmp     .update
.level: call    fetch
        and     al, 7Fh
        mov     [si + chan.level], al
        jmp     .event
.detune:
        call    fetch
        mov     [si + chan.detune], al
        jmp     .event
.vibrato:
        call    fetch
        mov     [si + chan.depth], al
        call    fetch
        mov     [si + chan.speed], al
        jmp     .event
.rate:  call    fetch
        mov     [si + chan.rate], al
        jmp     .event
.rest:  call    fetch
        call    .length
        mov     byte [si + chan.env], 0
        mov     byte [si + chan.keyon], 0
        cmp     byte [kind], NCHAN - NFM
        jbe     .update
        call    keyoff
        jmp     .update
.note:  xor     ah, ah
        mov     bl, 12
        div     bl                      ; AL = octave, AH = semitone
        mov     [si + chan.block], al
        mov     cl, al
        mov     bl, ah
        xor     bh, bh
        shl     bx, 1
        cmp     byte [kind], NCHAN - NFM
        jbe     .ssg
        mov     ax, [fmtab + bx]
        jmp     .based
.ssg:   mov     ax, [ssgtab + bx]
        shr     ax, cl
.based: mov     [si + chan.base], ax
        mov     word [si + chan.phase], 0
        mov     al, [si + chan.level]
        mov     [si + chan.env], al
        mov     byte [si + chan.keyon], 1
        call    fetch
        call    .length
        cmp     byte [kind], NCHAN - NFM
        jbe     .update
        call    keyoff
        jmp     .update
.length:
        or      al, al
        jnz     .len
        inc     al
.len:   mov     [si + chan.len], al
        ret

.update:
        ; The vibrato: a triangle of the phase, -64..63, times the depth / 64.
        mov     al, [si + chan.speed]
        xor     ah, ah
        shl     ax, 4
        add     [si + chan.phase], ax
        mov     al, [si + chan.phase + 1]
        test    al, 80h
        jz      .rising
        not     al
.rising:
        sub     al, 40h
        cbw
        mov     bx, ax
        mov     al, [si + chan.depth]
        xor     ah, ah
        imul    bx
        sar     ax, 6
        mov     bx, ax
        mov     al, [si + chan.detune]
        cbw
        add     bx, ax
        add     bx, [si + chan.base]    ; BX = the pitch of this tick
        ; The envelope falls by its rate, and the master volume scales what is left.
        mov     al, [si + chan.env]
        sub     al, [si + chan.rate]
        jnc     .kept
        xor     al, al
.kept:  mov     [si + chan.env], al
        mul     byte [master]
        mov     al, ah                  ; AL = the level of this tick, 0-127
        cmp     byte [kind], NCHAN - NFM
        jbe     ssg_out
        jmp     fm_out

; fm_out: AL = level, BX = F-number; block from the channel at SI.
fm_out: mov     [tick_level], al
        push    bx
        call    fm_port                 ; DX, BL = channel in its bank
        mov     cl, bl
        pop     bx
        mov     ah, 0A4h
        add     ah, cl
        mov     al, [si + chan.block]
        shl     al, 3
        and     bh, 07h
        or      al, bh
        call    write
        mov     ah, 0A0h
        add     ah, cl
        mov     al, bl
        call    write
        ; Each operator's attenuation: its offset plus what the level leaves.
        mov     di, 0
        mov     ah, 40h
        add     ah, cl
.op:    mov     al, 7Fh
        sub     al, [tick_level]
        add     al, [optl + di]
        cmp     al, 7Fh
        jbe     .tl
        mov     al, 7Fh
.tl:    call    write
        add     ah, 4
        inc     di
        cmp     di, 4
        jb      .op
        cmp     byte [si + chan.keyon], 1
        jne     .done
        mov     byte [si + chan.keyon], 2
        mov     al, cl
        cmp     dx, OPNA_A
        je      .bank0
        add     al, 4
.bank0: or      al, 0F0h
        mov     ah, 28h
        mov     dx, OPNA_A
        call    write
.done:  ret

; ssg_out: AL = level, BX = tone period, for the SSG channel at SI.
ssg_out:
        shr     al, 3                   ; 0-15
        mov     [tick_level], al
        mov     dx, OPNA_A
        mov     cl, [si + chan.index]
        mov     ah, cl
        shl     ah, 1
        mov     al, bl
        call    write
        inc     ah
        mov     al, bh
        and     al, 0Fh
        call    write
        mov     ah, 08h
        add     ah, cl
        mov     al, [tick_level]
        call    write
        ret

kind    db      0
events  db      0
tick_level db   0

        align   16
buffer:                                 ; the song buffer: BUFSIZE bytes from here

; ---- install (not kept) -------------------------------------------------------------
; The board's vector for each setting of its INT jumper (SSG register 0Eh, bits 7-6).
jumper  db      0Bh, 15h, 12h, 14h

install:
        mov     ax, 3560h
        int     21h
        mov     [old60], bx
        mov     [old60 + 2], es
        mov     dx, int60
        mov     ax, 2560h
        int     21h

        mov     dx, OPNA_A
        mov     al, 0Eh
        out     dx, al
        add     dx, 2
        in      al, dx
        rol     al, 2
        and     ax, 3
        mov     bx, ax
        mov     al, [jumper + bx]
        push    ax
        mov     dx, board
        mov     ah, 25h
        int     21h
        pop     ax
        ; Unmask its line: IR0-7 on the master (vectors 08h-0Fh), IR8-15 on the slave,
        ; which reaches the master through IR7.
        mov     cl, al
        sub     cl, 08h
        cmp     cl, 8
        jb      .master
        sub     cl, 8
        mov     byte [onslave], 1
        mov     ah, 1
        shl     ah, cl
        not     ah
        in      al, 0Ah
        and     al, ah
        out     0Ah, al
        mov     cl, 7
.master:
        mov     ah, 1
        shl     ah, cl
        not     ah
        in      al, 02h
        and     al, ah
        out     02h, al

        mov     dx, msg_ok
        mov     ah, 09h
        int     21h
        mov     es, [2Ch]               ; its environment is not needed any more
        mov     ah, 49h
        int     21h
        mov     dx, (buffer - start + 100h + BUFSIZE + 15) / 16
        mov     ax, 3100h
        int     21h

msg_ok  db      'TBUSY: resident on INT 60h', 13, 10, '$'
