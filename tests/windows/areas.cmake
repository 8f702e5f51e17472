# The test areas built for Windows and run under Wine (CMAKE_CROSSCOMPILING_EMULATOR):
# everything of the logic, the framework and the program that needs no POSIX system.
# Left out: the tests of the POSIX side, and those whose fixtures need POSIX calls
# (fork, pipes, sockets, ptys, iconv, signals, symbolic links).
set(lumvera_test_skip "/(posix_terminal|serial_posix|serial_net|service_notify|signals|time_zone|file_io|terminal_type|\
terminal_writer|hostile_server_driver|line_trace|parallel_drivers|serial_line|thread_limits|eight_bit_terminal|\
terminal_refusal|commands|process|trace_file|device_dialog|network_port|config|datafile|file_operations_ui|helpc|\
helpfile_damage|filedialog|help)_test\\.cpp$")
lumvera_test_area(platform lumvera_platform)
lumvera_test_area(settings lumvera_settings)
lumvera_test_area(device lumvera_device)
lumvera_test_area(tv lumvera_tv lumvera_helpc)
lumvera_test_area(help lumvera_helpc)
lumvera_test_area(views lumvera_app)
lumvera_test_area(settings/ui lumvera_app)
lumvera_test_area(files/ui lumvera_app)
lumvera_test_area(app lumvera_app lumvera_helpc)
lumvera_test_area(cli lumvera_cli)
# The Windows side of the platform itself.
lumvera_test_area(windows lumvera_platform)
