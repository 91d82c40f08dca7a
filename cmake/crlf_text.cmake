# Copies the text file INPUT to OUTPUT with CR LF line ends (a CR already before an LF is
# kept once), so that Windows's Notepad shows its lines.
#   cmake -DINPUT=README.md -DOUTPUT=README.txt -P crlf_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
