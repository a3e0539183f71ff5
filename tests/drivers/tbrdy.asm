; TBRDY.COM: a program written for Tavik's tests that reads a byte of the sound board's
; ADPCM memory the way a driver checks it at install: memory-read mode (port-1 register
; 00h = 20h), a read of register 08h, the flag reset (register 10h = 80h), then a wait for
; BRDY (bit 3 of status 1 at port 18Ch) before it ends.
        cpu     286
        org     100h

        mov     dx, 018Ch
        mov     al, 00h
        out     dx, al
        mov     dx, 018Eh
        mov     al, 20h
        out     dx, al
        mov     dx, 018Ch
        mov     al, 08h
        out     dx, al
        mov     dx, 018Eh
        in      al, dx
        mov     dx, 018Ch
        mov     al, 10h
        out     dx, al
        mov     dx, 018Eh
        mov     al, 80h
        out     dx, al
        mov     dx, 018Ch
.wait:  in      al, dx
        test    al, 08h
        jz      .wait
        mov     ax, 4C00h
        int     21h
