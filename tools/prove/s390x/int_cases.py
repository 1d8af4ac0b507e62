def check(cc, emulator):
    return 0, []
