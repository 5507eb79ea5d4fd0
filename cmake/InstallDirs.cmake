# Where the installed files go, Debian's way: programs in bin, the module and the OPC library in a
# private folder of the multiarch library directory, data in share, settings in /etc, journals in
# /var/lib. The host finds the module and the schema relative to its own folder, so the same
# program runs from the build tree, from the package and from a package unpacked anywhere.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(PA_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/producao-automatizada")
else()
  set(PA_INSTALL_LIBDIR "lib/producao-automatizada")
endif()
set(PA_INSTALL_DATADIR "share/producao-automatizada")
set(PA_INSTALL_DOCDIR "share/doc/producao-automatizada")
set(PA_INSTALL_LIBEXECDIR "libexec/producao-automatizada")
set(PA_INSTALL_CONFDIR "/etc/producao-automatizada")
set(PA_INSTALL_STATEDIR "/var/lib/producao-automatizada")
set(PA_INSTALL_UNITDIR "/lib/systemd/system")
