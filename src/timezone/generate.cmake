# Shared data of the time-zone library in the build tree's share directory:
# the compiled zone files (the machine's tzdata, linked as "timezone") and
# the abbreviation sets written here (copied into "timezonesets").

set(CORVEX_ZONEINFO_DIR "/usr/share/zoneinfo" CACHE PATH "Compiled time-zone files to use")
set(tz_share_zone_dir "${CORVEX_BUILD_SHAREDIR}/timezone")
if(NOT EXISTS "${tz_share_zone_dir}")
  if(EXISTS "${CORVEX_ZONEINFO_DIR}/posixrules" OR EXISTS "${CORVEX_ZONEINFO_DIR}/UTC")
    file(CREATE_LINK "${CORVEX_ZONEINFO_DIR}" "${tz_share_zone_dir}" SYMBOLIC)
  else()
    message(WARNING "no compiled time-zone files in ${CORVEX_ZONEINFO_DIR} (install tzdata)")
  endif()
endif()

file(GLOB tz_abbrev_sets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/timezone/tznames/*)
set(tz_abbrev_outputs "")
foreach(src ${tz_abbrev_sets})
  get_filename_component(setname ${src} NAME)
  set(out "${CORVEX_BUILD_SHAREDIR}/timezonesets/${setname}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CORVEX_BUILD_SHAREDIR}/timezonesets"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${out}
    DEPENDS ${src}
    COMMENT "Installing time-zone abbreviation set ${setname}")
  list(APPEND tz_abbrev_outputs ${out})
endforeach()
add_custom_target(timezone_share_data ALL DEPENDS ${tz_abbrev_outputs})
list(APPEND BACKEND_GENERATED_DEPS timezone_share_data)
