#!/usr/bin/env bash
# The release as a Windows user gets it. tools/package runs twice from scratch in build folders of
# its own (the second under another time zone and umask): the executables and the zip must be
# byte-identical. The zip must hold exactly the release files, Windows text files and checksums that
# verify; both executables must carry the zip's version in their version resource, as Windows reads
# it; tools/check-exe must refuse what a bare Windows could not run. Last, each vantrel.exe (the
# 32-bit one under the 32-bit Wine loader) unpacked into an empty folder logs on from the command
# line and shows a message sent to its pipe.
# Usage: package.sh PROBE_EXE OUT   (run by CTest inside tools/test's environment)
set -uo pipefail
probe_exe=$1 out=$2
pipe=VANTREL
source "$(dirname "$0")/drive.sh"
rm -rf "$out"
mkdir -p "$out"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

echo "stage: two packagings from scratch give the same bytes"
"$root/tools/package" --build "$out/build-a" --dist "$out/dist-a" > "$out/a.out" 2> "$out/a.err" ||
    { cat "$out/a.err" >&2; echo "FAILED: tools/package" >&2; exit 1; }
(umask 077 && TZ=Pacific/Auckland "$root/tools/package" --build "$out/build-b" --dist "$out/dist-b") \
    > "$out/b.out" 2> "$out/b.err" || { cat "$out/b.err" >&2; echo "FAILED: tools/package (second run)" >&2; exit 1; }
# The one version number is set in the CMake project; the zip's name must carry it.
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$root/CMakeLists.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    { echo "FAILED: no VERSION x.y.z in project() of CMakeLists.txt (found '$version')" >&2; exit 1; }
zip_name=vantrel-$version-windows.zip
zip=$out/dist-a/$zip_name
zips=("$out"/dist-a/*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "$zip" ] ||
    { echo "FAILED: $out/dist-a holds $(cd "$out/dist-a" && echo *), not only $zip_name" >&2; exit 1; }
cmp "$zip" "$out/dist-b/$zip_name" || fail "the two zips differ"
for arch in i686 x86_64; do
    cmp "$out/build-a/$arch/vantrel.exe" "$out/build-b/$arch/vantrel.exe" || fail "the two $arch executables differ"
done
grep -qxF "$zip ($(stat -c %s "$zip") bytes)" "$out/a.out" || fail "tools/package did not print the zip's path and size"
grep -qxF "$(cd "$out/dist-a" && sha256sum "$zip_name")" "$out/a.out" || fail "tools/package did not print the zip's checksum"

echo "stage: the zip's contents"
unpacked=$out/unpacked
mkdir "$unpacked"
unzip -q "$zip" -d "$unpacked" || fail "unzip"
expected_files=(64-bit/vantrel.exe LICENSE.txt SHA256SUMS USER-GUIDE.txt server/oracle/check.sql
                server/oracle/vantrel.sql server/postgresql/vantrel.sql vantrel.exe)
[ "$(cd "$unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" = "$(printf '%s\n' "${expected_files[@]}")" ] ||
    fail "files in the zip: $(cd "$unpacked" && find . -type f | tr '\n' ' ')"
(cd "$unpacked" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not verify"
[ "$(awk '{ print $2 }' "$unpacked/SHA256SUMS" | LC_ALL=C sort)" = "$(printf '%s\n' "${expected_files[@]}" | grep -vx SHA256SUMS)" ] ||
    fail "SHA256SUMS does not list every other file"
for sql in server/oracle/check.sql server/oracle/vantrel.sql server/postgresql/vantrel.sql; do
    cmp -s "$unpacked/$sql" "$root/$sql" || fail "$sql differs from the repository's"
done
for text in USER-GUIDE.txt LICENSE.txt; do
    # Every line, the last included, ends with CR LF.
    grep -qE $'(^|[^\r])$' "$unpacked/$text" && fail "$text has lines without CR LF"
    [ "$(tail -c 2 "$unpacked/$text" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end with CR LF"
done
head -1 "$unpacked/LICENSE.txt" | grep -qx $'MIT License\r' || fail "LICENSE.txt is not the MIT licence"
grep -qF 'Copyright (c) 2026 The Vantrel developers' "$unpacked/LICENSE.txt" || fail "LICENSE.txt has no copyright line"
guide=$(tr -d '\r' < "$unpacked/USER-GUIDE.txt")
grep -qx "Vantrel $version" <<<"$guide" || fail "the user guide does not name version $version"
# Every heading of the README's two sections is a plain line of the guide, and no Markdown is left.
while IFS= read -r heading; do
    grep -qxF "$heading" <<<"$guide" || fail "the user guide lacks the heading '$heading'"
done < <(awk '/^## / { keep = ($0 == "## Install on Windows" || $0 == "## User guide") }
              keep && /^##/ { sub(/^#+ /, ""); print }' "$root/README.md")
grep -qE '\*\*|`' <<<"$guide" && fail "the user guide still holds Markdown marks"
# The guide stands on its own in the zip: no file of the repository, no running under Linux.
stray=$(grep -nE '(docs|tools|tests|src|build)/|\.(md|cpp|h|sh)\b|Linux' <<<"$guide")
[ -z "$stray" ] || fail "the user guide refers to what the zip does not hold: $stray"

echo "stage: version resources as Windows reads them"
for exe in vantrel.exe 64-bit/vantrel.exe; do
    bits=32
    [ "$exe" = vantrel.exe ] || bits=64
    actual=$(probe version "$(windows_path "$unpacked/$exe")")
    expected="FILEVERSION $version.0
PRODUCTVERSION $version.0
FILETYPE 1
Translation 0809 1252
CompanyName The Vantrel developers
FileDescription Vantrel database trace viewer ($bits-bit)
FileVersion $version
InternalName vantrel
LegalCopyright Copyright (c) 2026 The Vantrel developers. MIT licence.
OriginalFilename vantrel.exe
ProductName Vantrel
ProductVersion $version"
    [ "$actual" = "$expected" ] || fail "version resource of $exe: $(diff <(echo "$expected") <(echo "$actual"))"
done

echo "stage: tools/check-exe accepts the release and refuses what Windows could not run"
# A program built without the static runtime: it needs the MinGW DLLs beside it.
printf '#include <string>\nint main(int argc, char **) { return (int)std::to_string(argc).size(); }\n' > "$out/dynamic.cpp"
x86_64-w64-mingw32-g++-posix -mwindows "$out/dynamic.cpp" -o "$out/dynamic.exe" || fail "building dynamic.exe"
# A 32-bit program linked as the i686 linker does by default: limited to 2 GB of addresses.
i686-w64-mingw32-g++-posix -static -mwindows "$out/dynamic.cpp" -o "$out/small-address.exe" || fail "building small-address.exe"
while read -r file machine expected; do
    message=$("$root/tools/check-exe" "$file" "$machine" 2>&1)
    status=$?
    if [ "$expected" = ok ]; then
        [ $status -eq 0 ] || fail "check-exe refused $file ($machine): $message"
    else
        [ $status -ne 0 ] && grep -qF "$expected" <<<"$message" ||
            fail "check-exe on $file ($machine) gave $status '$message', expected a refusal with '$expected'"
    fi
done <<ROWS
$unpacked/vantrel.exe i386 ok
$unpacked/64-bit/vantrel.exe x86-64 ok
$unpacked/64-bit/vantrel.exe i386 expected 'pei-i386'
$unpacked/vantrel.exe x86-64 expected 'pei-x86-64'
$probe_exe x86-64 expected 00000002
$out/dynamic.exe x86-64 which is not a Windows system DLL
$out/small-address.exe i386 not large-address-aware
$unpacked/SHA256SUMS x86-64 not a PE file
ROWS

# As on a machine where the program never ran, whatever an earlier test stored (a poll period of a
# minute would hold the message back); the key is put back on exit.
export_settings
for exe in vantrel.exe 64-bit/vantrel.exe; do
    echo "stage: the unpacked $exe logs on from the command line and receives"
    "$wine" reg delete "$settings_key" /f >/dev/null 2>&1
    drain_pipe
    cd "$(dirname "$unpacked/$exe")" || exit 1
    start_vantrel ./vantrel.exe "$VANTREL_DB_USER/$VANTREL_DB_PASSWORD@$VANTREL_DSN"
    wait_for "Vantrel" title
    probe dialog Connect >/dev/null && fail "$exe: the Connect dialog opened despite the command-line logon"
    keys ctrl+s
    wait_for "Vantrel *" title
    send "from the release zip"
    wait_for 1 count
    [ "$(probe lines)" = "from the release zip" ] || fail "$exe: list holds '$(probe lines)'"
    exit_vantrel
done

if [ $failures -eq 0 ]; then
    echo "package: all stages passed; $zip_name is $(stat -c %s "$zip") bytes"
    exit 0
fi
echo "package: $failures checks failed" >&2
exit 1
