/*
 * Declares the columns of a refusal table and checks a row by posting its body; the message must
 * equal the whole answer body, and rows give their values in column order.
 */
#include "RefusalTable.h"

#include "GatewayFixture.h"

#include <QtTest>

void addRefusalColumns() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
}

void checkRefusal(GatewayFixture& gateway, const std::string& token) {
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    // A failed QCOMPARE returns from this function only, not from the test that called it.
    const Answer answer = gateway.postRaw(path.toStdString(), body.toStdString(), token);
    QCOMPARE(answer.status, status);
    QCOMPARE(q(answer.body), message);
}
