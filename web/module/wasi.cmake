# Cross-compiling the drawing core to WebAssembly with Debian's clang 14 and
# wasi-libc. CMake has no WASI platform of its own: a generic system (the
# module's .wasm suffix is set on the target).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# The compiler checks link no program: wasi-libc's start files expect a main.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
