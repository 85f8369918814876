#!/bin/sh
# Lists the places outside the engine that write the engine's state: a field
# of a SimState assigned, added to or stepped, changed by a member call
# (reset, clear, ...), handed to an engine call that fills it, or bound to a
# non-const reference or pointer: scripts/enginewrites.sh
cd "$(dirname "$0")/.." || exit 1
dirs="app imagewin widgets analysis pictures cli starphoto"
state='((\b(state_|s_|s|st|state|scratch|sim|inputs_)|state\(\)|Sim\(\))(\.|->)|\b(work|scratch)->)'
field='[A-Za-z][A-Za-z_0-9]*(\[[^]]*\]|\.[A-Za-z_][A-Za-z_0-9]*)*'
{
    grep -rnE "${state}${field} *(=[^=]|\+=|-=|\+\+|--)" $dirs
    grep -rnE "${state}${field}\.(reset|clear|resize|push_back|assign|swap|fill)\(" $dirs
    grep -rnE '\b(SetParam|BuildGammaTable|BuildBitRevTable|LoadMirrorProfile|LoadOpdFile|NewSeeingScreen)\((state_|s_|state|s)\b' $dirs
    grep -rnE '(ZernikeSet|ParamTable|PanelInputs|std::string)\s*[&*]\s*\w+\s*=\s*&?(state_|s_)\.' $dirs | grep -v 'const '
} | sort -u
