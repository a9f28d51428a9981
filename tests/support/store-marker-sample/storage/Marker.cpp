// A caller that reads a server library's marker by itself, following a link in its place: the
// check must refuse it.
QByteArray readMarker(const QString& folder)
{
    QFile marker(folder + StoreMarkerName());
    return marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray();
}
