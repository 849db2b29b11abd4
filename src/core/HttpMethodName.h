#pragma once

#include <QByteArray>
#include <QHttpServerRequest>

// The request line's spelling of a method Qt's HTTP server parsed: the stand-in engine routes by it
// and the tests' scripted servers record it, so both spell a method alike.
QByteArray httpMethodName(QHttpServerRequest::Method method);
