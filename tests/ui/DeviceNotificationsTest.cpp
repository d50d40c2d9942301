// Device notifications from the real libudev monitor, for USB devices plugged into a
// umockdev test bed (the test runs under umockdev-wrapper).
#include "tests/emulator/UsbTestbed.h"
#include "ui/desktop/DeviceNotifications.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Generous bound for an event to travel through the socket and the event loop.
constexpr int deliveryLimitMs = 5000;
// Long enough that an arrival that comes before it was not given by the timer.
constexpr auto settleNever = 60s;
constexpr auto settleShort = 300ms;

const emulator::UsbDevice instrument{.name = "1-2"};
const emulator::UsbDevice keyboard{.name = "1-3", .vendorId = "046d", .productId = "c31c", .ttyName = ""};

struct Delivered {
    uintptr_t code;
    bool instrumentPortPresent; // whether the instrument's tty stood in sysfs then
};

} // namespace

class DeviceNotificationsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        testbed = std::make_unique<emulator::UsbTestbed>();
        owner = std::make_unique<QObject>();
        delivered.clear();
    }
    void cleanup() {
        owner.reset();
        testbed.reset();
    }

    void serialDeviceArrivesOnceItsPortExists() {
        QVERIFY(listen(settleNever));
        testbed->plug(instrument, [this] {
            // The device's and interface's events are read now; they give nothing yet.
            for (int i = 0; i < 10; ++i) {
                QCoreApplication::processEvents();
            }
            QVERIFY(delivered.empty());
        });
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), std::size_t(1), deliveryLimitMs);
        QCOMPARE(delivered[0].code, DBT_DEVICEARRIVAL);
        QVERIFY(delivered[0].instrumentPortPresent);

        testbed->unplug(instrument.name);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), std::size_t(2), deliveryLimitMs);
        QCOMPARE(delivered[1].code, DBT_DEVICEREMOVECOMPLETE);
        QVERIFY(!delivered[1].instrumentPortPresent);
    }

    void deviceWithoutPortArrivesAfterTheSettleTime() {
        QVERIFY(listen(settleShort));
        QElapsedTimer clock;
        clock.start();
        testbed->plug(keyboard);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), std::size_t(1), deliveryLimitMs);
        QVERIFY(clock.elapsed() >= settleShort.count());
        QCOMPARE(delivered[0].code, DBT_DEVICEARRIVAL);

        testbed->unplug(keyboard.name);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), std::size_t(2), deliveryLimitMs);
        QCOMPARE(delivered[1].code, DBT_DEVICEREMOVECOMPLETE);
    }

    void twoDevicesPluggedAtOnceArriveOnceEach() {
        QVERIFY(listen(settleShort));
        testbed->plug(keyboard);
        testbed->plug(instrument);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), std::size_t(2), deliveryLimitMs);
        // The instrument's comes first, at its tty, the other's after the settle time.
        QCOMPARE(delivered[0].code, DBT_DEVICEARRIVAL);
        QVERIFY(delivered[0].instrumentPortPresent);
        QCOMPARE(delivered[1].code, DBT_DEVICEARRIVAL);

        testbed->unplug(instrument.name);
        testbed->unplug(keyboard.name);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), std::size_t(4), deliveryLimitMs);
        QCOMPARE(delivered[2].code, DBT_DEVICEREMOVECOMPLETE);
        QCOMPARE(delivered[3].code, DBT_DEVICEREMOVECOMPLETE);
        // Nothing is still held back to come later.
        QTest::qWait(int(settleShort.count()) * 2);
        QCOMPARE(delivered.size(), std::size_t(4));
    }

    // A receiver that pumps events gets the notifications that come meanwhile at once,
    // from inside itself, as its re-entry guard expects.
    void notificationDuringDeliveryIsDeliveredInside() {
        int depth = 0;
        std::vector<int> depths;
        QVERIFY(registerDeviceNotifications(
            owner.get(),
            [&](TMessage& message) {
                ++depth;
                depths.push_back(depth);
                if (message.WParam == DBT_DEVICEARRIVAL) {
                    testbed->unplug(instrument.name);
                    QTRY_COMPARE_WITH_TIMEOUT(depths.size(), std::size_t(2), deliveryLimitMs);
                }
                --depth;
            },
            settleNever));
        testbed->plug(instrument);
        QTRY_COMPARE_WITH_TIMEOUT(depths.size(), std::size_t(2), deliveryLimitMs);
        QCOMPARE(depths, (std::vector<int>{1, 2}));
    }

    void nothingComesOnceTheOwnerIsGone() {
        QVERIFY(listen(settleShort));
        owner.reset();
        testbed->plug(keyboard);
        testbed->plug(instrument);
        QTest::qWait(int(settleShort.count()) * 2);
        QVERIFY(delivered.empty());
    }

private:
    bool listen(std::chrono::milliseconds settleTime) {
        return registerDeviceNotifications(
            owner.get(),
            [this](TMessage& message) {
                QCOMPARE(message.Msg, WM_DEVICECHANGE);
                QCOMPARE(message.LParam, intptr_t(0));
                const QString port =
                    QString::fromStdString(testbed->sysDir()) + QStringLiteral("/class/tty/") +
                    QString::fromStdString(instrument.ttyName) + QStringLiteral("/device");
                delivered.push_back({message.WParam, QFileInfo(port).exists()});
            },
            settleTime);
    }

    std::unique_ptr<emulator::UsbTestbed> testbed;
    std::unique_ptr<QObject> owner;
    std::vector<Delivered> delivered;
};

QTEST_GUILESS_MAIN(DeviceNotificationsTest)
#include "DeviceNotificationsTest.moc"
