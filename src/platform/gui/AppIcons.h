#pragma once

#include <QIcon>

// The program's icon and the document windows' icon, drawn here so that they
// need no image plugin.
QIcon SonivalIcon();
QIcon WaveIcon();
