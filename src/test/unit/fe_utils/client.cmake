# The client programs' option tables alone.
target_link_libraries(${target} PRIVATE qxfe_options)
