# The test areas built for Windows and run under Wine (CMAKE_CROSSCOMPILING_EMULATOR):
# everything of the logic, the framework and the program that needs no POSIX system.
# Left out: the tests of the POSIX side, and those whose fixtures need POSIX calls
# (temporary directories by mkdtemp, fork, pipes, sockets, iconv).
set(lumvera_test_skip "/(posix_terminal|serial_posix|serial_net|service_notify|signals|file_io|terminal_type|terminal_writer|\
hostile_server_driver|line_trace|parallel_drivers|serial_line|config|datafile|configdialog|file_operations_ui|\
helpc|helpfile_damage|zone_ui|filedialog|clockview|infoview|eight_bit_terminal|help|monochrome|startup_exit|\
terminal_refusal|commands|process|trace_file|device_dialog|network_port)_test\\.cpp$")
lumvera_test_area(platform lumvera_platform)
lumvera_test_area(settings lumvera_settings)
lumvera_test_area(device lumvera_device)
lumvera_test_area(tv lumvera_tv lumvera_helpc)
lumvera_test_area(help lumvera_helpc)
lumvera_test_area(cli lumvera_cli)
# The Windows side of the platform itself.
lumvera_test_area(windows lumvera_platform)
