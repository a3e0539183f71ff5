; TWAIT.COM: a program written for Tavik's tests that waits on a port for something that
; never comes: it polls status 0 of the sound board (port 188h) for timer A's flag (bit 0)
; without starting the timer.
        cpu     286
        org     100h

        mov     dx, 0188h
.wait:  in      al, dx
        test    al, 01h
        jz      .wait
        mov     ax, 4C00h
        int     21h
