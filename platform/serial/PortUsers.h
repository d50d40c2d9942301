// Whether another process has the serial device open, from what /proc shows of every
// process's descriptors, as far as the entries can be read. The lock does not stop a
// program that opened the port without one, so this is the only way to see it.
//
// A descriptor is looked at more closely only when its link text can name the port
// (see linkTextMayBePort): a file that another process holds on a slow or stuck file
// system (a FUSE mount, an NFS share whose server has gone) is never touched, so the
// look never waits on it.
#pragma once

#include <string_view>

// Whether a descriptor whose link text (what readlink of /proc/PID/fd/N gives) is
// linkText may be the port: a path under /dev/, or the port's own link text.
bool linkTextMayBePort(std::string_view linkText, std::string_view portLinkText);

// Whether a process other than this one has open the character device that
// portDescriptor, our own descriptor of it, is open on. False for a descriptor that is
// no character device.
bool anotherProcessHasPort(int portDescriptor);
