#!/bin/sh
# Lists the places outside the engine that write the engine's state (a field
# of a SimState assigned, added to or stepped): scripts/enginewrites.sh
cd "$(dirname "$0")/.." || exit 1
grep -rnE '(\b(state_|s_|s|st|state|scratch|sim|inputs_)|state\(\)|Sim\(\))(\.|->)(panel\.|Params\[[^]]*\]\.?|[A-Za-z])[][A-Za-z_0-9.]* *(=[^=]|\+=|-=|\+\+|--)' \
    app imagewin widgets analysis pictures cli starphoto
