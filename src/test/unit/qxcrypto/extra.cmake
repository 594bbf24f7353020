# The qxcrypto module's code below its SQL layer, built into the test
# executable, with OpenSSL for the independent checks of the adapter and
# zlib for the compression filters.
target_sources(${target} PRIVATE ${QXCRYPTO_SOURCES})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/qxcrypto)
find_package(ZLIB REQUIRED)
target_link_libraries(${target} PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
# The OpenPGP fixture keys and messages made by gpg, which the interop test reads.
target_compile_definitions(${target} PRIVATE QXCRYPTO_DATA_DIR="${CMAKE_SOURCE_DIR}/contrib/qxcrypto/data")
