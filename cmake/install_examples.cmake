# Installs the examples, included by the install rules when the install runs:
# the sample job files as they are, and the crontab and the systemd units with
# @QUORVEX_BIN@ replaced by the place where this install puts the utility,
# which is known only now (cpack installs under /usr, `cmake --install` where
# it is told). Each destination has its own staging dir, so installs that run
# at the same time into different places do not mix their files.
set(QUORVEX_BIN "${CMAKE_INSTALL_PREFIX}/${QUORVEX_BINDIR}/quorvex")
set(examples "${CMAKE_INSTALL_PREFIX}/${QUORVEX_DOCDIR}/examples")
string(SHA1 stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(stage "${QUORVEX_STAGE_DIR}/${stage}")
set(source "${QUORVEX_SOURCE_DIR}/examples")

foreach(template quorvex.crontab systemd/user/quorvex.service systemd/system/quorvex.service)
  configure_file("${source}/${template}.in" "${stage}/${template}" @ONLY)
endforeach()
file(INSTALL "${source}/DAILY.JOB" "${source}/WEEKLY.JOB" "${source}/monthly.job"
  "${stage}/quorvex.crontab"
  DESTINATION "${examples}" TYPE FILE)
foreach(kind user system)
  file(INSTALL "${stage}/systemd/${kind}/quorvex.service" "${source}/systemd/${kind}/quorvex.timer"
    DESTINATION "${examples}/systemd/${kind}" TYPE FILE)
endforeach()
