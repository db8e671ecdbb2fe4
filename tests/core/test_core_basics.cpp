/*
 * Checks the small core helpers one by one: JSON text forms and limits, failure texts, version
 * parsing, the provider container, the clock, and sliced background work. Most tests call a helper
 * directly and compare its return value; rows from a `_data` method feed the test of the same name
 * through QFETCH. Coroutines are run to their end with testing::await, so a test body reads as
 * plain sequential code. The product version override is process-wide state: a test sets it before
 * AppConfig::load(), and cleanup() clears it after each test.
 */
#include "core/app_config.h"
#include "core/background.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/json_util.h"
#include "core/provider_container.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <QMutex>
#include <QSet>
#include <QTest>

namespace {
struct Counter {
    int id;
};
// Counts the factory runs. The first Counter built gets id 1 and later ones count up, so a
// factory-made id cannot be negative.
int g_built = 0;
// The id comes from the pre-incremented count, so a second build would show up as a different id.
const Provider<Counter> counterProvider{
    "counterProvider", [](ProviderContainer&) { return std::make_shared<Counter>(Counter{++g_built}); }};
}  // namespace

class TestCoreBasics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Restored here, so a failed check does not leave the next test with the override.
    void cleanup() { AppConfig::overrideProductVersionForTesting(std::nullopt); }

    // A top-level string loses its quotes, while every other kind keeps its compact JSON spelling,
    // so strings inside a list stay quoted.
    void textForm_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << R"("abc")"
                                << "abc";
        QTest::newRow("non-ascii") << R"("副本")"
                                   << "副本";
        QTest::newRow("integer") << "42"
                                 << "42";
        QTest::newRow("negative") << "-7"
                                  << "-7";
        QTest::newRow("float") << "2.5"
                               << "2.5";
        QTest::newRow("true") << "true"
                              << "true";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("list") << "[1,\"a\"]"
                              << "[1,\"a\"]";
    }
    void textForm()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(json::textForm(Json::parse(json.toStdString())), expected);
    }

    // Unlike textForm, this form drops the quotes at every depth: keys and strings are bare, items
    // are parted by a comma and a space, and key order is that of the input.
    void rendered_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string bare") << R"("商品 A")"
                                     << "商品 A";
        QTest::newRow("map in order") << R"({"z": 1, "a": "x"})"
                                      << "{z: 1, a: x}";
        QTest::newRow("nested") << R"({"r": {"image_url": null, "tags": ["a", 2.5, true]}})"
                                << "{r: {image_url: null, tags: [a, 2.5, true]}}";
        QTest::newRow("empty map") << "{}"
                                   << "{}";
        QTest::newRow("empty list") << "[]"
                                    << "[]";
    }
    void rendered()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(json::rendered(Json::parse(json.toStdString())), expected);
    }

    // 3 and 3.0 are equal in value but differ in kind. The parser must keep the difference, since
    // 3.0 would otherwise be written back as 3.
    void numbersKeepTheirKind()
    {
        const Json value = Json::parse(R"({"a": 3, "b": 3.0})");
        QVERIFY(json::isInteger(value["a"]));
        QVERIFY(!json::isInteger(value["b"]));
        QVERIFY(json::isNumber(value["b"]));
    }

    void keyOrderIsKept()
    {
        Json object = Json::object();
        object["zeta"] = 1;
        object["alpha"] = "中文";
        QCOMPARE(json::dumpPretty(object), QByteArray("{\n  \"zeta\": 1,\n  \"alpha\": \"中文\"\n}"));
    }

    void parseNeverThrows()
    {
        // Cut-off text gives an empty optional instead of an exception. An empty list is still a
        // value, so has_value() is true for it.
        QVERIFY(!json::parse("{\"a\": ").has_value());
        QVERIFY(json::parse("[]").has_value());
    }

    void numbersBeyondRange_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");  // compact form of the value read; empty: unreadable
        // 1e400 exceeds the largest double, about 1.8e308. The reader clamps to that largest
        // value, keeping the sign, instead of refusing the document.
        QTest::newRow("large") << QByteArray("[1e400]") << QByteArray("[1.7976931348623157e+308]");
        QTest::newRow("large negative") << QByteArray("{\"t\": -2.5E+999}")
                                        << QByteArray("{\"t\":-1.7976931348623157e+308}");
        // 400 nines fit no integer type and also exceed the double range, so the integer ends as
        // the same clamped double.
        QTest::newRow("long integer") << ("[" + QByteArray(400, '9') + "]") << QByteArray("[1.7976931348623157e+308]");
        // The size of the whole number decides, not the exponent's sign alone: 0.0001e400 is 1e396
        // and is clamped, while 1e-400 and 0.0001e-400 are too small and become 0.0.
        QTest::newRow("leading zeros") << QByteArray("[1e-400, 0.0001e400, 0.0001e-400]")
                                       << QByteArray("[0.0,1.7976931348623157e+308,0.0]");
        // Here the exponent itself does not fit a 64-bit integer, so it must be handled without
        // converting it to one.
        QTest::newRow("huge negative exponent") << QByteArray("[1e-99999999999999999999999]") << QByteArray("[0.0]");
        // Digits inside a string must stay as they are. The escaped quote must not be taken for
        // the end of the string, or the second 1e400 in it would be changed.
        QTest::newRow("inside a text") << QByteArray("[\"1e400 \\\" 1e400\", 1e400]")
                                       << QByteArray("[\"1e400 \\\" 1e400\",1.7976931348623157e+308]");
        // Clamping numbers must not make broken text readable: the list is not closed, so the
        // result is empty.
        QTest::newRow("still broken") << QByteArray("[1e400,") << QByteArray();
    }
    void numbersBeyondRange()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        const std::optional<Json> value = json::parse(text);
        QCOMPARE(value ? json::dumpCompact(*value) : QByteArray(), expected);
    }

    void storedFormRefusesWhatCannotBeReadBack()
    {
        // The first array is depth 1 and each pass wraps it once more. With a limit of 3, passes
        // for level 1 and 2 give depth 3, so the loop ends exactly at the limit.
        Json deep = Json::array();
        for (int level = 1; level < json::maxNestingDepth; ++level) {
            deep = Json::array({std::move(deep)});
        }
        const QByteArray stored = json::dumpPretty(deep);
        QVERIFY(json::parse(stored).has_value());
        // One more level puts the value just past the limit. Writing must then throw, because
        // parse() could not read the stored text back.
        deep = Json::object({{"deeper", std::move(deep)}});
        QVERIFY_THROWS_EXCEPTION(Failure, json::dumpPretty(deep));
    }

    void failureTexts()
    {
        // toString() puts "Exception: " in front, while failureMessage() gives the bare message.
        // An exception that is no Failure is shown by its what() text.
        const Failure plain(QStringLiteral("job_timeout"));
        QCOMPARE(plain.toString(), QStringLiteral("Exception: job_timeout"));
        QCOMPARE(failureMessage(plain), QStringLiteral("job_timeout"));
        const std::runtime_error foreign("boom");
        QCOMPARE(failureText(foreign), QStringLiteral("boom"));
    }

    void versionBeforePlus_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with build") << "0.1.3+4"
                                    << "0.1.3";
        QTest::newRow("without plus") << "2.0.0"
                                      << "2.0.0";
        QTest::newRow("empty") << ""
                               << "";
        // The cut is at the first plus: "1.0+a+b" gives "1.0", not "1.0+a".
        QTest::newRow("two plus") << "1.0+a+b"
                                  << "1.0";
    }
    void versionBeforePlus()
    {
        QFETCH(QString, product);
        QFETCH(QString, expected);
        // The override has to be in place before load(), whose result version() is then checked
        // for.
        AppConfig::overrideProductVersionForTesting(product);
        testing::await(AppConfig::load());
        QCOMPARE(AppConfig::version(), expected);
    }

    void compiledInVersion()
    {
        testing::await(AppConfig::load());
        QCOMPARE(AppConfig::version(), QStringLiteral("0.1.3"));
        QCOMPARE(AppConfig::apiBase(), QStringLiteral("http://127.0.0.1:8100"));
    }

    void providersAreMadeOnceAndCanBeOverridden()
    {
        {
            ProviderContainer container;
            // The first id is kept and compared with the second read, so the test does not depend
            // on how many counters were built before.
            const int first = container.read(counterProvider).id;
            QCOMPARE(container.read(counterProvider).id, first);
        }
        ProviderContainer overridden;
        // Set before the first read. The factory counts up from 1, so -1 can come from the
        // override alone.
        overridden.overrideWithValue(counterProvider, std::make_shared<Counter>(Counter{-1}));
        QCOMPARE(overridden.read(counterProvider).id, -1);
    }

    void containerIsFoundFromChildren()
    {
        ProviderContainer container;
        QObject root;
        auto* child = new QObject(&root);
        // The container is attached to the parent after the child was made, so of(child) has to
        // climb the parent chain at the time of the call.
        container.attachTo(&root);
        QCOMPARE(ProviderContainer::of(child), &container);
        QObject stranger;
        QCOMPARE(ProviderContainer::of(&stranger), nullptr);
    }

    void fakeClockAdvancesOnDelay()
    {
        // Constructing the fake makes Clock::instance() answer with its time. Awaiting a delay of
        // 4000 moves that time from 1000 to 5000 and records the delay.
        testing::FakeClock clock(1000);
        QCOMPARE(Clock::instance().nowMs(), 1000);
        testing::await(Clock::instance().delay(4000));
        QCOMPARE(Clock::instance().nowMs(), 5000);
        QCOMPARE(clock.delays(), QList<qint64>{4000});
    }

    // The wall clock's repeat goes on ticking, not once only: the login page's backdrop
    // turns on it.
    void wallClockRepeats()
    {
        int ticks = 0;
        // Declared after ticks, so it is destroyed first; the callback holds a reference to ticks
        // and is tied to this context.
        QObject context;
        Clock::instance().repeat(20, &context, [&ticks] { ++ticks; });
        QVERIFY2(QTest::qWaitFor([&ticks] { return ticks >= 3; }, 5000), qPrintable(QString::number(ticks)));
    }

    void slicedWorkKeepsTheOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("sliced");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("one") << 1 << false;
        // With slices of 200, 399 is one short of two full slices and must still run as a single
        // call.
        QTest::newRow("below two slices") << 399 << false;
        QTest::newRow("many") << 4321 << true;
    }
    void slicedWorkKeepsTheOrder()
    {
        QFETCH(int, count);
        QFETCH(bool, sliced);
        QList<int> inputs;
        for (int i = 0; i < count; ++i) {
            inputs.append(i);
        }
        // Guards threads and calls, which slices running on several worker threads may change at
        // the same time.
        QMutex lock;
        QSet<Qt::HANDLE> threads;
        int calls = 0;
        const auto twice = [&](QList<int> slice) {
            QStringList out;
            for (int n : slice) {
                out.append(QString::number(n * 2));
            }
            const QMutexLocker locked(&lock);
            threads.insert(QThread::currentThreadId());
            ++calls;
            return out;
        };
        // Slices may finish in any order, yet output i must belong to input i.
        const QStringList outputs = testing::await(runSlicedInBackground(inputs, 200, twice));
        QCOMPARE(outputs.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(outputs[i], QString::number(i * 2));
        }
        QVERIFY(!threads.contains(QThread::currentThreadId()));
        // With one usable thread even 4321 inputs are expected in a single call, so the row's flag
        // counts only on machines with more.
        QCOMPARE(calls > 1, sliced && QThread::idealThreadCount() > 1);
    }
};

QTEST_GUILESS_MAIN(TestCoreBasics)
#include "test_core_basics.moc"
