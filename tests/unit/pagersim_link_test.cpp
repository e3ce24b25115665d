// The serial port and the modem layer against the simulator: the port opens
// at the chosen speed, the reset is answered, and a hang-up ends the call at
// the simulator's end.
#include "comm/delay.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "pagersim_link.h"

class PagersimLink : public SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        if (!IsSkipped()) startSimulator({"--connect-code", "1"});
    }
};

TEST_F(PagersimLink, OpensAtTheChosenSpeedAndTheResetIsAnswered)
{
    settings.baudRate = 2400;
    serialApplySettings();
    ASSERT_STREQ(serialPort.deviceError, "");
    termios t{};
    ASSERT_EQ(::tcgetattr(serialDevice().fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t{B2400});
    EXPECT_EQ(modemReset(), 1);
    EXPECT_EQ(modemCheckPower(), ModemPower::on);
}

TEST_F(PagersimLink, AHangUpEndsTheCallAtTheSimulator)
{
    serialApplySettings();
    ASSERT_EQ(modemCheckPower(), ModemPower::on);
    modemBuildInitString();
    modemCommand(serialPort.modemInitCommand, 0, 0, false);
    delayOneSecond();  // the echo of the command line and the answer
    ringFlush();
    ASSERT_EQ(modemCommand("ATDT5551234\r", 1, 30, false), resultConnect);
    hangUp();
    // Had the call stayed up, the host would take this for data and answer "ID=".
    EXPECT_EQ(modemCommand("ATDT5551234\r", 1, 30, false), resultConnect);
}
