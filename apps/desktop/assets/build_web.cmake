# Builds the pages into OUT_DIR with the project's own npm scripts, installing the locked
# dependencies first only when node_modules is missing or older than package-lock.json.
# Usage: cmake -DNPM=npm -DWEB=<web folder> -DOUT_DIR=<folder> -DSTAMP=<file> -P build_web.cmake
set(installed "${WEB}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${WEB}/package-lock.json" IS_NEWER_THAN "${installed}")
  execute_process(COMMAND "${NPM}" --prefix "${WEB}" ci --no-audit --no-fund COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND "${NPM}" --prefix "${WEB}" run build -- --outDir "${OUT_DIR}" COMMAND_ERROR_IS_FATAL ANY)
file(TOUCH "${STAMP}")
