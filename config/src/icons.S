# The default window icon: 32x32 RGBA, compiled into the program.
    .section .rodata
    .global tenvora_window_icon_rgba
    .global tenvora_window_icon_rgba_end
    .balign 16
tenvora_window_icon_rgba:
    .incbin ICON_WINDOW_RGBA
tenvora_window_icon_rgba_end:
    .global tenvora_tray_icon_rgba
    .global tenvora_tray_icon_rgba_end
    .balign 16
tenvora_tray_icon_rgba:
    .incbin ICON_TRAY_RGBA
tenvora_tray_icon_rgba_end:
    .section .note.GNU-stack,"",@progbits
