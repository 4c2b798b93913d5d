#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <string>

// One run of the real pelko-gateway binary to its end.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the binary with arguments, input on its standard input (then closed) and
// the given environment; fails the test's expectations through exitCode -1 when
// it does not end within a minute.
ProgramRun
runGatewayProgram(const QStringList& arguments, const std::string& input = {},
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
