; TPMD.COM: a small FM driver written for Tavik's tests. It stays resident on INT 60h
; with the marks a current PMD-style driver carries ("PMD" at 0105h, its name text at
; 0081h), takes a song into its own buffer, answers the start, stop, fade, buffer, memo,
; file-name and loop-count calls, and on each interrupt of the sound board's timer B writes
; chip registers. A song with its form at FORM ("TL", the intro's ticks, the loop's ticks,
; flags) plays its intro, then its loop for ever, counting the loops (flag bit 0: not
; counted), or ends after its intro when the loop is 0 ticks; any other song plays its
; bytes over and over uncounted. At install it checks itself through DOS's System File Table, as such
; drivers do, and refuses to stay when the table holds no entry for its file; then, as such
; drivers time their register-write wait, it counts a few periods of the interval timer with
; only the timer's interrupt open, and enables interrupts again before it takes the board's
; vector. Each start restarts timer B, so that a song's first tick comes one period after it.
; With /R it removes the resident copy as such drivers do: the board's timer stopped and its
; interrupt masked, the vectors given back, the memory freed.
; Assembled with -DOPN_BUILD it is TPMDOPN.COM and carries the name text of the build for
; YM2203 boards, which plays FM 1-3 and SSG only (it writes the first port alone either way).
        cpu     286
        org     100h

BUFSIZE equ     4096
OPNA_A  equ     0188h
OPNA_D  equ     018Ah
TIMER_B equ     200                     ; (256 - 200) x 2304 master clocks
FORM    equ     20h                     ; the song form's place in the buffer
PIT_DATA equ    71h                     ; the interval timer's counter 0
PIT_MODE equ    77h
CAL_TICK equ    24576                   ; 10 ms of the timer's 2.4576 MHz
CAL_TICKS equ   3

start:  jmp     near install
        db      0, 0
        db      'PMD', 0                ; at 0105h

; ---- resident data --------------------------------------------------------------------
old60   dd      0
oldirq  dd      0
irqvec  db      0                       ; the board's vector, from its INT jumper
irqbits dw      0                       ; its mask bits: master (0 = on the slave), slave
playing db      0
ticks   dw      0
loops   db      0                       ; AH=0Ah: loops played, FFh once the song ended
namefld times 13 db 0                   ; AH=21h: the song's file name

; ---- INT 60h ------------------------------------------------------------------------
int60:  cmp     ah, 00h
        je      .start
        cmp     ah, 01h
        je      .stop
        cmp     ah, 02h
        je      .fade
        cmp     ah, 06h
        je      .buffer
        cmp     ah, 0Ah
        je      .count
        cmp     ah, 17h
        je      .pps
        cmp     ah, 1Dh
        je      .memo
        cmp     ah, 21h
        je      .name
        iret
.start: mov     byte [cs:playing], 1
        mov     word [cs:ticks], 0
        mov     byte [cs:loops], 0
        call    timer_on
        iret
.count: mov     al, [cs:loops]
        iret
.stop:  mov     byte [cs:playing], 0
        push    ax
        push    dx
        mov     ah, 28h                 ; key off channel 1
        mov     al, 00h
        call    opna
        pop     dx
        pop     ax
        iret
.fade:  mov     byte [cs:playing], 2
        iret
.buffer:
        mov     dx, cs
        mov     ds, dx
        mov     dx, buffer
        iret
.pps:   mov     al, 0                   ; no PCM driver works with it
        iret
.name:  mov     dx, cs
        mov     ds, dx
        mov     dx, namefld
        iret
.memo:  call    memo
        iret

; memo: AL = k; DS:DX = memo text k of the song in the buffer, or 0:0.
; The song: byte 0 its version; word pointers count from offset 1; the word at 1 is
; 001Ah; the word at 1 + 18h is T, the voice data; before it stand the memo table
; pointer (word at 1 + T - 4), the compiler version V (byte at 1 + T - 2) and, from
; V = 41h, FEh (at 1 + T - 1). The table lists word pointers to texts, ended by 0;
; from V = 42h it starts with the PCM file name, from V = 48h with another before it.
memo:   push    bx
        push    cx
        push    si
        mov     bx, cs
        mov     ds, bx
        mov     si, buffer + 1
        cmp     word [si], 001Ah
        jne     .none
        mov     bx, [si + 18h]          ; T
        cmp     bx, 4
        jb      .none
        cmp     bx, BUFSIZE - 2
        jae     .none
        mov     cl, [si + bx - 2]       ; V
        cmp     cl, 40h
        jb      .none
        cmp     cl, 41h
        jb      .v40
        cmp     byte [si + bx - 1], 0FEh
        jne     .none
.v40:   mov     bx, [si + bx - 4]       ; the memo table
        cbw                             ; AX = k, signed
        cmp     cl, 42h
        jb      .idx
        inc     ax
        cmp     cl, 48h
        jb      .idx
        inc     ax
.idx:   or      ax, ax
        js      .none
.walk:  cmp     bx, BUFSIZE - 2
        jae     .none
        mov     cx, [si + bx]
        jcxz    .none
        or      ax, ax
        jz      .found
        dec     ax
        add     bx, 2
        jmp     .walk
.found: cmp     cx, BUFSIZE - 1
        jae     .none
        mov     dx, cx
        add     dx, buffer + 1
        jmp     .done
.none:  xor     dx, dx
        mov     ds, dx
.done:  pop     si
        pop     cx
        pop     bx
        ret

; opna: writes AL to register AH of the chip's first bank, once the chip is no longer
; busy with the last write (status bit 7), as a driver does on a real board.
opna:   push    ax
        push    dx
        mov     dx, OPNA_A
        push    ax
.busy:  in      al, dx
        test    al, 80h
        jnz     .busy
        pop     ax
        xchg    al, ah
        out     dx, al
        mov     dx, OPNA_D
        xchg    al, ah
        out     dx, al
        pop     dx
        pop     ax
        ret

timer_on:
        push    ax
        mov     ax, 2600h + TIMER_B
        call    opna
        mov     ax, 2700h               ; stopped first, so that the load below restarts it
        call    opna
        mov     ax, 272Ah               ; load and enable timer B, reset its flag
        call    opna
        pop     ax
        ret

; ---- the board's interrupt -------------------------------------------------------------
board:  push    ax
        push    bx
        push    dx
        push    ds
        mov     ax, cs
        mov     ds, ax
        mov     ax, 272Ah               ; reset timer B's flag and reload it
        call    opna
        cmp     byte [playing], 0
        je      .eoi
        inc     word [ticks]
        cmp     word [buffer + FORM], 'TL'
        jne     .note
        mov     ax, [buffer + FORM + 2]
        add     ax, [buffer + FORM + 4]
        cmp     [ticks], ax             ; past the intro and the loop?
        jb      .note
        mov     ax, [buffer + FORM + 4]
        or      ax, ax
        jz      .ended
        sub     [ticks], ax             ; back to the loop's start
        test    byte [buffer + FORM + 6], 1
        jnz     .note
        inc     byte [loops]
        jmp     .note
.ended: mov     byte [playing], 0
        mov     byte [loops], 0FFh
        mov     ax, 2800h               ; key off channel 1
        call    opna
        jmp     .eoi
.note:  mov     bx, [ticks]
        and     bx, 0FFEh
        mov     al, [buffer + bx]       ; a note from the song's bytes
        mov     ah, 0A4h
        and     al, 07h
        call    opna
        mov     al, [buffer + bx + 1]
        mov     ah, 0A0h
        call    opna
        mov     ax, 28F0h               ; key on channel 1, every operator
        call    opna
.eoi:   mov     al, 20h                 ; end of interrupt: the slave, then the master
        out     08h, al
        out     00h, al
        pop     ds
        pop     dx
        pop     bx
        pop     ax
        iret

        align   16
buffer:                                 ; the song buffer: BUFSIZE bytes from here

; ---- install (not kept) -------------------------------------------------------------
; The board's vector for each setting of its INT jumper (SSG register 0Eh, bits 7-6).
irqtab  db      0Bh, 15h, 12h, 14h
; Its interrupt mask bit: master bit (0 = on the slave), slave bit.
masktab db      08h, 00h
        db      00h, 20h
        db      00h, 04h
        db      00h, 10h

install:
        ; /R anywhere in the command tail: remove the resident copy.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.opt:   jcxz    .check
        lodsb
        dec     cx
        cmp     al, '/'
        jne     .opt
        jcxz    .check
        mov     al, [si]
        and     al, 0DFh
        cmp     al, 'R'
        jne     .opt
        jmp     remove

.check: ; The self-check: the System File Table holds an entry for this file with its size.
        mov     ah, 52h
        int     21h
        les     bx, [es:bx + 4]
        mov     cx, [es:bx + 4]
        lea     di, [bx + 6]
.sft:   jcxz    .nosft
        push    cx
        push    di
        add     di, 20h
        mov     si, myname
        mov     cx, 11
        repe    cmpsb
        pop     di
        pop     cx
        jne     .next
        cmp     word [es:di + 11h], file_end - start
        jne     .next
        cmp     word [es:di + 13h], 0
        je      .found
.next:  add     di, 3Bh
        dec     cx
        jmp     .sft
.nosft: mov     dx, msg_nosft
        mov     ah, 09h
        int     21h
        mov     ax, 4C03h
        int     21h

.found: call    calibrate
        ; Its name text in the command-tail area of its PSP.
        push    ds
        pop     es
        mov     si, nametext
        mov     di, 81h
        mov     cx, nametext_len
        rep     movsb
        mov     byte [80h], nametext_len - 1

        ; INT 60h, written into the vector table directly.
        xor     ax, ax
        mov     es, ax
        cli
        mov     ax, [es:60h * 4]
        mov     [old60], ax
        mov     ax, [es:60h * 4 + 2]
        mov     [old60 + 2], ax
        mov     word [es:60h * 4], int60
        mov     [es:60h * 4 + 2], cs

        ; The board's vector from its INT jumper.
        mov     dx, OPNA_A
        mov     al, 0Eh
        out     dx, al
        mov     dx, OPNA_D
        in      al, dx
        shr     al, 6
        xor     ah, ah
        mov     si, ax
        shl     si, 1
        mov     ax, [masktab + si]
        mov     [irqbits], ax
        shr     si, 1
        mov     bl, [irqtab + si]
        mov     [irqvec], bl
        xor     bh, bh
        shl     bx, 2
        mov     ax, [es:bx]
        mov     [oldirq], ax
        mov     ax, [es:bx + 2]
        mov     [oldirq + 2], ax
        mov     word [es:bx], board
        mov     [es:bx + 2], cs
        ; Unmask it: the master's bit (or its cascade line, bit 7) and the slave's.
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

        mov     dx, msg_ok
        mov     ah, 09h
        int     21h
        ; Its environment is not needed any more.
        mov     es, [2Ch]
        mov     ah, 49h
        int     21h
        mov     dx, (buffer - start + 100h + BUFSIZE + 15) / 16
        mov     ax, 3100h
        int     21h

; Counts its loops over CAL_TICKS periods of the interval timer, with only the timer's
; interrupt open and its own handler on the timer's vector; then the timer is stopped, and
; the mask, the vector and the interrupt flag are as they were.
calibrate:
        pushf
        cli
        xor     ax, ax
        mov     es, ax
        push    word [es:08h * 4]
        push    word [es:08h * 4 + 2]
        mov     word [es:08h * 4], tick
        mov     [es:08h * 4 + 2], cs
        in      al, 02h
        push    ax
        mov     al, 0FEh
        out     02h, al
        mov     al, 36h                 ; counter 0, both bytes, square wave
        out     PIT_MODE, al
        mov     al, CAL_TICK & 0FFh
        out     PIT_DATA, al
        mov     al, CAL_TICK >> 8
        out     PIT_DATA, al
        mov     word [calticks], 0
        mov     word [calloops], 0
        sti
.count: inc     word [calloops]
        cmp     word [calticks], CAL_TICKS
        jb      .count
        cli
        mov     al, 30h                 ; counter 0 waits for a count again: stopped
        out     PIT_MODE, al
        pop     ax
        out     02h, al
        pop     word [es:08h * 4 + 2]
        pop     word [es:08h * 4]
        popf
        ret
tick:   inc     word [cs:calticks]
        push    ax
        mov     al, 20h
        out     00h, al
        pop     ax
        iret
calticks dw     0
calloops dw     0

; /R: the copy on INT 60h, if it is this driver, stops the board's timer and masks its
; interrupt, takes its vectors back and frees its memory.
remove: xor     ax, ax
        mov     es, ax
        mov     bx, [es:60h * 4 + 2]
        mov     ds, bx
        cmp     word [105h], 'PM'
        jne     .absent
        cmp     byte [107h], 'D'
        jne     .absent
        cmp     word [es:60h * 4], int60
        jne     .absent
        cli
        mov     ax, 2730h               ; timer B stopped, its flags reset
        call    opna
        mov     ax, [irqbits]
        or      al, al
        jz      .slave
        mov     ah, al
        in      al, 02h
        or      al, ah
        out     02h, al
        jmp     .vectors
.slave: in      al, 0Ah
        or      al, ah
        out     0Ah, al
.vectors:
        mov     ax, [old60]
        mov     [es:60h * 4], ax
        mov     ax, [old60 + 2]
        mov     [es:60h * 4 + 2], ax
        mov     bl, [irqvec]
        xor     bh, bh
        shl     bx, 2
        mov     ax, [oldirq]
        mov     [es:bx], ax
        mov     ax, [oldirq + 2]
        mov     [es:bx + 2], ax
        sti
        mov     ax, ds
        mov     es, ax
        mov     ah, 49h
        int     21h
        push    cs
        pop     ds
        mov     dx, msg_removed
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h
.absent:
        push    cs
        pop     ds
        mov     dx, msg_absent
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

%ifdef OPN_BUILD
myname  db      'TPMDOPN COM'
nametext db     'PMD ver.4.8o', 0
%else
myname  db      'TPMD    COM'
nametext db     'PMD test driver 1.0', 0
%endif
nametext_len equ $ - nametext
msg_ok  db      'TPMD: resident on INT 60h', 13, 10, '$'
msg_nosft db    'TPMD: cannot find myself in the file table', 13, 10, '$'
msg_removed db  'TPMD: removed', 13, 10, '$'
msg_absent db   'TPMD: not resident', 13, 10, '$'
file_end:
