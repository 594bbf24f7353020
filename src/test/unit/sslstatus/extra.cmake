# The sslstatus module's functions, compiled into the test to be called on a
# connection record the test fills.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/sslstatus/sslstatus.cpp)
