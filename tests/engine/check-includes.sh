#!/usr/bin/env bash
# The engine is a library of pure C++: its files include each other as "engine/X.h"
# and otherwise only headers of the C++ standard library (with the C headers it
# carries as <cxxx>). Prints each include that breaks the rule and fails on any.
set -u
dir=${1:?usage: check-includes.sh ENGINE_DIR}
std='algorithm|any|array|atomic|bit|bitset|cassert|cctype|cerrno|cfloat|charconv|chrono|cinttypes|climits|cmath|compare|concepts|cstddef|cstdint|cstdio|cstdlib|cstring|deque|exception|functional|initializer_list|iterator|limits|list|map|memory|mutex|new|numbers|numeric|optional|queue|random|ranges|ratio|set|shared_mutex|span|stdexcept|string|string_view|system_error|thread|tuple|type_traits|unordered_map|unordered_set|utility|variant|vector'
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  inc=$(sed -E 's/^[^#]*#\s*include\s*//' <<<"${line#*:}")
  case "$inc" in
    \"engine/*\") [ -f "$dir/${inc:8:-1}" ] && continue ;;
    \<*\>) grep -qxE "<($std)>" <<<"$inc" && continue ;;
  esac
  echo "engine file $(basename "$file") includes $inc, which is neither engine/ nor the standard library"
  bad=1
done < <(grep -HE '^\s*#\s*include' "$dir"/*.h "$dir"/*.cpp "$dir"/*.inc 2>/dev/null)
exit $bad
