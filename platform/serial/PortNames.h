// The fixed mapping between Linux serial device names and the "COM<n>" port names
// (1 to 256) that port detection works with:
//     ttyACM<k>  <->  COM<k+1>    (k from 0 to 127)
//     ttyUSB<k>  <->  COM<k+129>  (k from 0 to 127)
// and where port names are opened: under RAZURAR_DEV_ROOT (default /dev).
#pragma once

#include <optional>
#include <string>

// "COM<n>" for a mapped tty name, nullopt for any other name (ttyS0, ttyACM128...).
std::optional<std::string> portNameForTty(const std::string& ttyName);

// The tty name of "COM<n>" (n in decimal without leading zeros, 1 to 256), or nullopt.
std::optional<std::string> ttyForPortName(const std::string& portName);

// RAZURAR_DEV_ROOT when set and not empty, else "/dev".
std::string devRoot();

// The device path that opening portName opens: the dev root and the port's tty
// name. A name outside the mapping is taken as a file name under the dev root, so
// opening it fails as a missing device would.
std::string devicePathForPortName(const std::string& portName);
