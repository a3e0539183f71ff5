; TBRDY.COM: reads the ADPCM memory as a driver that checks it at install does. It puts
; the chip in memory-read mode (port-1 register 00h = 20h), selects the data register
; 08h and reads it once, clears the flags (register 10h = 80h) and then waits on status 1
; until BRDY (bit 3) is set. The memory is ready at once, so it ends at once.
        cpu     286
        org     100h

OPNA_A1 equ     018Ch
OPNA_D1 equ     018Eh

start:  mov     dx, OPNA_A1
        mov     al, 00h
        out     dx, al
        mov     dx, OPNA_D1
        mov     al, 20h                 ; memory read
        out     dx, al
        mov     dx, OPNA_A1
        mov     al, 08h
        out     dx, al
        mov     dx, OPNA_D1
        in      al, dx                  ; a read of the data register
        mov     dx, OPNA_A1
        mov     al, 10h
        out     dx, al
        mov     dx, OPNA_D1
        mov     al, 80h                 ; flag reset
        out     dx, al
        mov     dx, OPNA_A1
.wait:  in      al, dx                  ; status 1
        test    al, 08h                 ; BRDY
        jz      .wait
        mov     ax, 4C00h
        int     21h
