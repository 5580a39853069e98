# Makes wayland-scanner's private code of a protocol (IN) one that the program links without
# libwayland-client (OUT): the library is loaded at the first look, so the core protocol's
# interfaces that the code points to (wl_surface, wl_output) are not there at the link. They
# are the types of arguments of requests that the program never sends, and libwayland-client
# leaves a null type unchecked, so they are left null.
file(READ ${IN} code)
string(REGEX REPLACE "&wl_[a-z_]+_interface" "NULL" code "${code}")
file(WRITE ${OUT} "${code}")
