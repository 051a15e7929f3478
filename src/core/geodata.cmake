# The geo data files the core starts from, carried as resources under
# ":/assets/data/" (CoreController::init copies the missing ones into the home
# directory). No third-party database is bundled: each file is a tiny
# placeholder written here, and the first "Sync" of the resources page has the
# core download the real file from its address.
set(_tv_geo_dir ${CMAKE_CURRENT_BINARY_DIR}/geodata)
set(_tv_geo_files)
foreach(_tv_geo_name GEOIP.metadb GEOIP.dat GEOSITE.dat ASN.mmdb)
  file(CONFIGURE OUTPUT ${_tv_geo_dir}/${_tv_geo_name}
    CONTENT "Tarnvale placeholder for ${_tv_geo_name}: sync it on the resources page to download the real file.\n")
  list(APPEND _tv_geo_files ${_tv_geo_dir}/${_tv_geo_name})
endforeach()
qt_add_resources(core "geodata" PREFIX "/assets/data" BASE ${_tv_geo_dir} FILES ${_tv_geo_files})
