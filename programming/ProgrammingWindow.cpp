#include "programming/ProgrammingWindow.h"

#include "link/Portcomboost.h"

ProgrammingWindow::~ProgrammingWindow() {
    boost::system::error_code ignored;
    closePort(serialPort, ignored);
}
