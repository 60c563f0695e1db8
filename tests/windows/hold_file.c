/* Holds a file open the way a spreadsheet or editor on Windows does: for
 * reading and writing, sharing reads and writes but not deletion, so that
 * nothing can replace the file while it is open.
 *
 * Usage: hold_file.exe FILE READY RELEASE
 * Opens FILE, creates READY once it holds it, waits until RELEASE exists,
 * then closes FILE and exits. Exits 1 if FILE cannot be opened. */
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4)
        return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE)
        CloseHandle(ready);
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES)
        Sleep(100);
    CloseHandle(file);
    return 0;
}
