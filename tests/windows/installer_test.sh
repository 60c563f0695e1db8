#!/usr/bin/env bash
# The installer beside the zip, run silently (/S) as a user without
# administrator rights: the program lands in %LOCALAPPDATA%\Programs\Pellaro
# with a Start menu entry and an uninstall entry; started from there it keeps
# its records in %APPDATA%\Pellaro. While it runs a silent install refuses;
# installing again over it keeps the records and the 开机时启动 entries;
# uninstalling removes the program, its entries and its 开机时启动 entries but
# leaves the records and other programs' entries.
# Usage (under an X server): installer_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: installer_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=installer
source "$(dirname "$0")/common.sh"

setup=${zip%-windows-x64.zip}-setup.exe
[[ -f $setup ]] || fail "no installer at $setup (scripts/windows/build.sh makes it)"
home=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
inst=$home/AppData/Local/Programs/Pellaro
records=$home/AppData/Roaming/Pellaro
menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Pellaro.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellaro'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# Runs the installer or the uninstaller silently; its exit status in $status.
run_silently() {
    status=0
    wine "$@" /S >>"$work/setup.log" 2>&1 || status=$?
}
reg_value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }

run_silently "$setup"
[[ $status -eq 0 ]] || fail "the silent install exited with $status"
for f in pellaro.exe Qt6Widgets.dll platforms/qwindows.dll installed.txt uninstall.exe; do
    [[ -f $inst/$f ]] || fail "the install lacks $f"
done
[[ -f $menu ]] || fail "no Start menu entry at $menu"
inst_win=$(reg_value InstallLocation)
[[ $inst_win == *'\AppData\Local\Programs\Pellaro' ]] || fail "InstallLocation is \"$inst_win\""
declare -A want=([DisplayName]=Pellaro [DisplayVersion]=$(basename "$zip" | cut -d- -f2)
    [UninstallString]="\"$inst_win\\uninstall.exe\"" [QuietUninstallString]="\"$inst_win\\uninstall.exe\" /S"
    [DisplayIcon]="$inst_win\\pellaro.exe,0" [NoModify]=0x1 [NoRepair]=0x1 [Publisher]=Pellaro)
for v in "${!want[@]}"; do
    [[ $(reg_value "$v") == "${want[$v]}" ]] || fail "$v is \"$(reg_value "$v")\", not \"${want[$v]}\""
done
size=$(reg_value EstimatedSize)
((size > 1000)) || fail "EstimatedSize is \"$size\" KB"

# Started from the Start menu's target, with no folder named.
one_record_not_due "$records/Data.txt"
exe=$inst/pellaro.exe
start_pellaro
main_window
[[ $(xdotool getwindowname "$main") == Pellaro ]] || fail "the default folder's title is \"$(xdotool getwindowname "$main")\""
add_by_keyboard
added() { [[ $(file_lines "$records/Data.txt" | head -n 1) == "$expected" ]]; }
wait_for 15 added || fail "the record did not land in %APPDATA%\\Pellaro\\Data.txt: $(file_lines "$records/Data.txt")"
[[ ! -e $inst/Data.txt ]] || fail "the installed copy wrote Data.txt beside pellaro.exe"
cp "$records/Data.txt" "$work/records.txt"

run_silently "$setup"
[[ $status -eq 2 ]] || fail "a silent install while Pellaro runs exited with $status, not 2 (refused)"
kill -0 "$pid" 2>/dev/null || fail "the install ended the running program"
end_program

# Two autostart entries, ours (for another folder) and another program's;
# then the same version again, over the installed one, which keeps them.
wine reg add "$run_key" /v Pellaro-0badcafe /d "\"$inst_win\\pellaro.exe\" --data-folder D:\\二号店" /f >/dev/null 2>&1
wine reg add "$run_key" /v Other /d '"C:\other\other.exe"' /f >/dev/null 2>&1
run_silently "$setup"
[[ $status -eq 0 ]] || fail "installing over the installed copy exited with $status"
[[ -f $inst/pellaro.exe && -f $inst/uninstall.exe && -f $menu ]] || fail "the reinstall left the program incomplete"
cmp -s "$records/Data.txt" "$work/records.txt" || fail "installing again changed the records"
wine reg query "$run_key" /v Pellaro-0badcafe >/dev/null 2>&1 || fail "installing again removed the autostart entry"
wine uninstaller --list 2>/dev/null | grep -q 'Pellaro' || fail "Pellaro is not in the list of installed programs"

run_silently "$inst/uninstall.exe"
[[ $status -eq 0 ]] || fail "the silent uninstall exited with $status"
# The uninstaller runs from a copy of itself, which it waits for.
gone() { [[ ! -e $inst ]]; }
wait_for 30 gone || fail "the program folder stayed: $(cd "$inst" && find . | head)"
cmp -s "$records/Data.txt" "$work/records.txt" || fail "uninstalling changed or removed the records"
[[ ! -e $menu ]] || fail "the Start menu entry stayed"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry stayed"
runs=$(wine reg query "$run_key" 2>/dev/null | tr -d '\r')
[[ $runs != *Pellaro-0badcafe* ]] || fail "the uninstall left its autostart entry"
[[ $runs == *Other* ]] || fail "the uninstall removed another program's autostart entry"
echo "PASS: installed, ran from %LOCALAPPDATA%, kept records in %APPDATA% through a reinstall and an uninstall"
