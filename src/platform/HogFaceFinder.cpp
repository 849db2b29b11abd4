/*
 * Runs dlib's face detector and landmark model on the pixels of a QImage. GrayView and the
 * functions beside it let dlib read the picture in place, so find() and landmarks() first turn
 * away null pictures and other formats with an empty list, then hand over a view. The detector is
 * kept per thread; the landmark model is shared behind a mutex that guards only its loading, not
 * its use.
 */
#include "platform/HogFaceFinder.h"

#include <QFile>
#include <QLoggingCategory>

#include <dlib/image_processing/generic_image.h>

namespace korimbel_faces {

// A Grayscale8 QImage as a dlib image, without copying its pixels.
struct GrayView {
    // Borrowed from the QImage, which must outlive the view.
    const uchar *data;
    long rows;
    long columns;
    // Bytes from one row to the next, padding included: QImage aligns rows to 4 bytes, so a gray
    // picture 10 pixels wide has a step of 12.
    long step;
};

// dlib finds these by argument-dependent lookup, so they must stay in the namespace of GrayView.
inline long num_rows(const GrayView &view) { return view.rows; }
inline long num_columns(const GrayView &view) { return view.columns; }
inline const void *image_data(const GrayView &view) { return view.data; }
inline long width_step(const GrayView &view) { return view.step; }

} // namespace korimbel_faces

namespace dlib {
template <>
struct image_traits<korimbel_faces::GrayView> {
    typedef unsigned char pixel_type;
};
} // namespace dlib

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcHogFaceFinder, "korimbel.faces.detector")

namespace {

// The HOG detector of this thread, copied from one built once: building it unpacks its filters.
dlib::frontal_face_detector &threadDetector()
{
    static const dlib::frontal_face_detector built = dlib::get_frontal_face_detector();
    thread_local dlib::frontal_face_detector detector = built;
    return detector;
}

// The landmark model of the file named last; null when missing or broken.
std::shared_ptr<const dlib::shape_predictor> landmarkModel(const QString &file)
{
    static std::mutex mutex;
    static bool read = false;
    static QString readFile;
    static std::shared_ptr<const dlib::shape_predictor> model;
    const std::lock_guard lock(mutex);
    // A failed read is remembered too: the same file answers null without another try until a
    // different file has been asked for.
    if (read && readFile == file)
        return model;
    read = true;
    readFile = file;
    // Cleared first, so that a failed read can't leave the previous file's model under the new
    // name. Threads still using the old model keep it alive through their own pointer.
    model.reset();
    try {
        std::ifstream in(QFile::encodeName(file).toStdString(), std::ios::binary);
        if (in) {
            auto predictor = std::make_shared<dlib::shape_predictor>();
            dlib::deserialize(*predictor, in);
            // A readable model with another number of points counts as broken.
            if (predictor->num_parts() == 68)
                model = std::move(predictor);
        }
    } catch (const std::exception &) {
    }
    if (!model)
        qCWarning(lcHogFaceFinder) << "face landmark model missing or unreadable:" << file;
    return model;
}

korimbel_faces::GrayView viewOf(const QImage &gray)
{
    return {gray.constBits(), gray.height(), gray.width(), long(gray.bytesPerLine())};
}

} // namespace

QList<HogFaceFinder::Candidate> HogFaceFinder::find(const QImage &gray, double minScore)
{
    QList<Candidate> candidates;
    if (gray.isNull() || gray.format() != QImage::Format_Grayscale8)
        return candidates;
    std::vector<dlib::rect_detection> found;
    threadDetector()(viewOf(gray), found, minScore);
    for (const dlib::rect_detection &detection : found) {
        const dlib::rectangle &r = detection.rect;
        candidates.append({QRect(int(r.left()), int(r.top()), int(r.width()), int(r.height())), detection.detection_confidence});
    }
    return candidates;
}

QList<QPointF> HogFaceFinder::landmarks(const QImage &gray, const QRect &box, const QString &modelFile)
{
    QList<QPointF> points;
    if (gray.isNull() || gray.format() != QImage::Format_Grayscale8)
        return points;
    const std::shared_ptr<const dlib::shape_predictor> model = landmarkModel(modelFile);
    if (!model)
        return points;
    // Both rectangle types include their right and bottom edge, so the values pass unchanged: left
    // 10 and width 20 give right 29.
    const dlib::rectangle rect(box.left(), box.top(), box.right(), box.bottom());
    const dlib::full_object_detection shape = (*model)(viewOf(gray), rect);
    for (unsigned long i = 0; i < shape.num_parts(); ++i)
        points.append(QPointF(shape.part(i).x(), shape.part(i).y()));
    return points;
}
