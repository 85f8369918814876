// The plot windows: the stored perfect curve, captions, legends and their
// layout rule, and fills of the right length.
#include "analysis/mtfwindow.h"
#include "analysis/psfwindow.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Creates the one QApplication the windows need, only on the first call. The offscreen platform is
// set before construction so the tests run without a display.
void ensureApp()
{
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "analysis_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// Builds a test curve of points samples: frequency i/points runs from 0 up to (points-1)/points,
// curve2 falls linearly from 1, and curve1 matches it except for its last sample, which is set to
// last. For example, points 4 and last 0.3 give curve1 as 1, 0.75, 0.5, 0.3.
qm::MtfCurves curves(int points, float last)
{
    qm::MtfCurves c;
    for (int i = 0; i < points; ++i) {
        c.frequency.push_back(float(i) / points);
        c.curve1.push_back(i == points - 1 ? last : 1.0f - float(i) / points);
        c.curve2.push_back(1.0f - float(i) / points);
    }
    // The flag is set only when the last value exceeds 0.05, so 0.05 itself is not flagged but
    // 0.0501 is.
    c.undersampled = last > 0.05f;   // as the MTF computation marks such a curve
    return c;
}

TEST(MtfWindow, PerfectCurveReachesZeroJustPastTheAxisEnd)
{
    ensureApp();
    qm::TMTFForm form;
    // Index 94 is the last non-zero stored value and index 95 is the first zero, whose key is
    // about 1.0215.
    ASSERT_EQ(form.perfect()->dataCount(), 101);
    EXPECT_EQ(qm::PerfectMtf[94], 0.002098);
    EXPECT_EQ(qm::PerfectMtf[95], 0.0);
    auto it = form.perfect()->data()->at(95);
    EXPECT_NEAR(it->key, 1.0215, 1e-4);
    EXPECT_EQ(it->value, 0.0);
    EXPECT_EQ(form.xLine()->name(), "Vertical");
    EXPECT_EQ(form.yLine()->name(), "Horizontal");
}

TEST(MtfWindow, CaptionWarnsOnlyAboveFivePercent)
{
    ensureApp();
    qm::TMTFForm form;
    form.fillStar(curves(256, 0.05f), "Scope 1", true);
    EXPECT_EQ(form.windowTitle(), "MTF Scope 1");
    EXPECT_EQ(form.xLine()->dataCount(), 256);
    // 0.0501 lies just above the threshold, so the title gains UNDERSAMPLED. The count of 64 also
    // shows that a refill replaces the earlier 256 points.
    form.fillStar(curves(64, 0.0501f), "Scope 1", true);
    EXPECT_EQ(form.windowTitle(), "MTF Scope 1 UNDERSAMPLED");
    EXPECT_EQ(form.yLine()->dataCount(), 64);
    // With the last argument false, the title carries no warning, even though a last value of 0.5
    // is flagged as undersampled.
    form.fillStar(curves(64, 0.5f), "Newton", false);   // activation: no check
    EXPECT_EQ(form.windowTitle(), "MTF Newton");
}

TEST(Legend, OneRowPerVisibleSeriesAndNoneWhenItDoesNotFit)
{
    ensureApp();
    qm::TMTFForm form;
    // At this size the legend fits. It is expected to be three rows, each the font height plus 2
    // pixels, inset 6 pixels from the top right of the axis rect.
    form.resize(408, 300);
    form.show();
    form.plot()->replot();
    const QRect box = form.plot()->legendRect();
    ASSERT_FALSE(box.isNull());
    const int rowHeight = form.fontMetrics().height() + 2;
    EXPECT_EQ(box.height(), 3 * rowHeight);   // the two chromatic series are hidden
    const QRect field = form.plot()->axisRect()->rect();
    EXPECT_EQ(box.right(), field.right() - 6);
    EXPECT_EQ(box.top(), field.top() + 6);

    // A curve through the top right corner sends the box where it hides none.
    QVector<double> x, y;
    for (int i = 0; i <= 100; ++i) {
        x << i / 100.0;
        y << i / 100.0;
    }
    form.xLine()->setData(x, y);
    form.plot()->xAxis->setRange(0, 1);
    form.plot()->yAxis->setRange(0, 1);
    form.plot()->replot();
    const QRect moved = form.plot()->legendRect();
    ASSERT_FALSE(moved.isNull());
    EXPECT_NE(moved, box);
    // Each of the 101 curve points, mapped to pixels, must lie outside the moved legend box.
    for (int i = 0; i <= 100; ++i) {
        double px = 0.0, py = 0.0;
        form.xLine()->coordsToPixels(x[i], y[i], px, py);
        EXPECT_FALSE(moved.contains(QPoint(int(px), int(py)))) << i;
    }

    // At 90 by 60 there is no place for the legend, so its rect comes back null.
    form.resize(90, 60);
    form.plot()->resize(90, 60);
    form.plot()->replot();
    EXPECT_TRUE(form.plot()->legendRect().isNull());
}

TEST(PsfWindow, FillSetsLegendAxisAndPoints)
{
    ensureApp();
    qm::TPSFFORM form;
    EXPECT_EQ(form.windowTitle(), "PSFFORM");
    EXPECT_EQ(form.psfLine()->name(), "PSF");
    EXPECT_EQ(form.eeLine()->name(), "EE (encircled energy)");
    EXPECT_EQ(form.plot()->xAxis->label(), "radius (arc-seconds)");
    qm::PsfProfile p;
    p.strehl = 0.8249;
    for (int i = 0; i < 16; ++i) {
        p.radiusArcsec.push_back(i / 5.0);
        p.psf.push_back(0.5);
        p.encircled.push_back(i / 16.0);
    }
    form.fill(p, "Scope 2", 128, 5.0);
    EXPECT_EQ(form.windowTitle(), "PSF Scope 2");
    EXPECT_EQ(form.psfLine()->name(), "PSF, Strehl 0.82");
    // The series name keeps two decimals, so 0.8037 is shown as 0.80. TwoDecimals, checked below,
    // drops trailing zeros instead: 0.5 gives "0.5" and 1.0 gives "1".
    p.strehl = 0.8037;   // two decimals, not "0.8"
    form.fill(p, "Scope 2", 128, 5.0);
    EXPECT_EQ(form.psfLine()->name(), "PSF, Strehl 0.80");
    EXPECT_EQ(form.psfLine()->dataCount(), 16);
    // The axis is expected to end at 16/5 = 3.2, one radius step past the last sample at 15/5 =
    // 3.0.
    EXPECT_DOUBLE_EQ(form.plot()->xAxis->range().upper, 16 / 5.0);
    EXPECT_EQ(qm::TwoDecimals(0.5), "0.5");
    EXPECT_EQ(qm::TwoDecimals(1.0), "1");
    EXPECT_EQ(qm::TwoDecimals(0.255), "0.26");
}

TEST(MtfWindow, ChannelsOfAChromaticPictureFromMeasuredWavefronts)
{
    ensureApp();
    qm::TMTFForm form;
    EXPECT_FALSE(form.channelLine(0)->visible());
    EXPECT_FALSE(form.channelLine(1)->visible());
    // The third channel is expected to land in yLine, so it takes the 650nm name. Once the
    // channels are filled, xLine is hidden, and asking for index 3 gives nullptr.
    form.fillChannel(0, 450, curves(64, 0.01f));
    form.fillChannel(1, 550, curves(64, 0.01f));
    form.fillChannel(2, 650, curves(64, 0.01f));
    EXPECT_FALSE(form.xLine()->visible());
    EXPECT_EQ(form.channelLine(0)->name(), "450nm");
    EXPECT_EQ(form.channelLine(1)->name(), "550nm");
    EXPECT_EQ(form.yLine()->name(), "650nm");
    EXPECT_TRUE(form.channelLine(0)->visible());
    EXPECT_EQ(form.channelLine(1)->dataCount(), 64);
    EXPECT_EQ(form.channelLine(3), nullptr);
}

} // namespace
