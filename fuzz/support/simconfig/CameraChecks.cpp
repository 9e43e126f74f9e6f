/*
 * Compares what the library reports about a configured camera with the Camera and Listing models
 * that the configuration's rules produce, ending the run through FUZZ_CHECK at the first
 * difference. check_listing reads the device list entry and its interface before the camera is
 * opened; the other checks read the open camera's property map, and check_features also reads the
 * grabber's driver map. Each passes one local vsx::Error, made with Error::Record, to every
 * library call. Expected sizes come from two helpers, scaled and grid_floor, and
 * check_binning_and_offset changes Binning, Width and OffsetX, setting each back once its check is
 * done.
 */
#include "CameraChecks.h"

#include "FuzzSupport.h"
#include "device/DeviceInfo.h"
#include "device/DeviceInterface.h"
#include "device/Grabber.h"
#include "device/Property.h"
#include "device/PropertyMap.h"
#include "device/VsxError.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quorel::fuzz::simconfig {

namespace {

// The sensor as VSXSIM_SENSOR_SCALE (1/16 here) leaves it: each side a
// sixteenth, at least the larger of its minimum and 64, then down to a
// multiple of four increments. A video sensor keeps its size.
int64_t scaled(int64_t side, int64_t min, int64_t inc)
{
    // Rounds down to a multiple of four increments, not one: side 1280, minimum 16, increment 8
    // gives step 32, a sixteenth of 80, floored to 64.
    const int64_t step = inc * 4;
    const auto s = std::max(static_cast<int64_t>(std::floor(static_cast<double>(side) * kSensorScale)),
                            std::max<int64_t>(min, 64));
    return s / step * step;
}

// The largest value of a side's grid (its minimum plus whole increments) up to
// limit, at least the minimum.
int64_t grid_floor(int64_t limit, int64_t min, int64_t inc)
{
    // Limit 100, minimum 16, increment 8 gives 16 + 84 / 8 * 8 = 96; any limit below the minimum
    // gives the minimum.
    return limit < min ? min : min + (limit - min) / inc * inc;
}

} // namespace

// What the camera's entry in the device list shows: its unique name and its
// interface, as the configuration gives them.
void check_listing(const vsx::DeviceInfo& device, const Camera& camera, const Listing& listing)
{
    vsx::Error err(vsx::Error::Record);
    const std::string who = "camera " + camera.serial;
    // An empty uniqueName means the model and serial joined by a dash, as in "QU3-C13B-41000001".
    const std::string unique =
        camera.uniqueName.empty() ? camera.model + "-" + camera.serial : camera.uniqueName;
    FUZZ_CHECK(kReader, device.uniqueName(err) == unique,
               who + " is known as '" + device.uniqueName(err) + "', the configuration gives '" + unique +
                   "'");
    const InterfaceModel* i = listing.interface(camera.interface);
    const vsx::DeviceInterface itf = device.deviceInterface(err);
    FUZZ_CHECK(kReader, !itf.empty(), who + " has no interface");
    // Compares as text, so numbers are turned into strings first and the message shows both
    // values.
    const auto same = [](const std::string& shown, const std::string& given, const std::string& what) {
        FUZZ_CHECK(kReader, shown == given,
                   what + " is '" + shown + "', the configuration gives '" + given + "'");
    };
    const std::string on = who + "'s interface " + i->id;
    same(itf.displayName(err), i->displayName, on + ": the display name");
    same(itf.tlName(err), i->tlName, on + ": the transport layer's name");
    same(itf.tlVersion(err), i->tlVersion, on + ": the transport layer's version");
    same(std::to_string(itf.tlType(err)), std::to_string(i->tl), on + ": the transport layer's type");

    const vsx::PropertyMap map = itf.propertyMap(err);
    FUZZ_CHECK(kReader, static_cast<bool>(map), on + " has no features");
    const auto kept = [&](const std::string& name) {
        return std::find(i->remove.begin(), i->remove.end(), name) == i->remove.end();
    };
    // "Root" and empty names are skipped, since neither names a feature that could be missing from
    // the map.
    for (const std::string& name : i->remove)
        if (name != "Root" && !name.empty())
            FUZZ_CHECK(kReader, !map.find(name, err), on + " keeps the feature " + name + " it removes");
    // A USB3 Vision interface tells of the camera, selected there, whether its
    // driver reaches it: "Reachable" as the entry's "driverStatus" says so.
    if (i->tl == 2 && kept("DeviceSelector") && kept("DeviceSerialNumber") && kept("DeviceReachableStatus")) {
        // The selector is walked from 0 to its maximum and stops at the first slot whose serial
        // matches; the expected status is "Reachable" only for exactly that driverStatus, and any
        // other text expects "IncompatibleDriver".
        const vsx::PropInteger selector = map.findInteger("DeviceSelector", err);
        const vsx::PropString serial = map.findString("DeviceSerialNumber", err);
        const vsx::PropEnumeration status = map.findEnumeration("DeviceReachableStatus", err);
        FUZZ_CHECK(kReader, selector && serial && status, on + " has no device selector or reachable status");
        bool found = false;
        for (int64_t k = 0; k <= selector.maximum(err) && !found; ++k)
            if (selector.setValue(k, err) && serial.getValue(err) == camera.serial) {
                found = true;
                const std::string given =
                    camera.driverStatus == "Reachable" ? "Reachable" : "IncompatibleDriver";
                same(status.selectedEntryName(err), given,
                     on + ": the reachable status of the camera whose driverStatus is '" +
                         camera.driverStatus + "'");
            }
        FUZZ_CHECK(kReader, found, on + " cannot select the camera");
    }
    // MTU and subnet features are checked only on a GigE Vision interface (type 1).
    if (i->tl != 1)
        return;
    if (kept("MaximumTransmissionUnit")) {
        const vsx::PropInteger mtu = map.findInteger("MaximumTransmissionUnit", err);
        FUZZ_CHECK(kReader, static_cast<bool>(mtu), on + " has no MaximumTransmissionUnit");
        same(std::to_string(mtu.value(err)), std::to_string(i->mtu), on + ": the MTU");
    }
    // All three subnet features must be kept, since one selector drives the other two.
    if (!kept("GevInterfaceSubnetSelector") || !kept("GevInterfaceSubnetIPAddress") ||
        !kept("GevInterfaceSubnetMask"))
        return;
    const vsx::PropInteger selector = map.findInteger("GevInterfaceSubnetSelector", err);
    const vsx::PropInteger address = map.findInteger("GevInterfaceSubnetIPAddress", err);
    const vsx::PropInteger mask = map.findInteger("GevInterfaceSubnetMask", err);
    FUZZ_CHECK(kReader, selector && address && mask, on + " has no subnet features");
    // The selector always offers at least one slot, so an interface with no subnets is expected to
    // show one.
    same(std::to_string(selector.maximum(err) + 1), std::to_string(std::max<size_t>(1, i->subnets.size())),
         on + ": the count of subnets (at least one)");
    for (size_t k = 0; k < i->subnets.size(); ++k) {
        FUZZ_CHECK(kReader, selector.setValue(static_cast<int64_t>(k), err),
                   on + ": subnet " + std::to_string(k) + " cannot be selected: " + err.message());
        // The 64-bit feature value is cut to 32 bits and both sides are written as dotted quads,
        // which keeps the message readable.
        same(quad(static_cast<uint32_t>(address.value(err))), quad(i->subnets[k].first),
             on + ": subnet " + std::to_string(k) + "'s address");
        same(quad(static_cast<uint32_t>(mask.value(err))), quad(i->subnets[k].second),
             on + ": subnet " + std::to_string(k) + "'s mask");
    }
}

// The open camera's features that the configuration's own fields give.
void check_features(const vsx::Grabber& grabber, const vsx::PropertyMap& map, const Camera& camera,
                    const Listing& listing)
{
    vsx::Error err(vsx::Error::Record);
    const std::string who = "camera " + camera.serial;
    // A feature that the configuration does not judge is skipped; a judged one must exist and hold
    // exactly the given text.
    const auto text = [&](const char* name, const std::string& given) {
        if (!camera.judged(name))
            return;
        const vsx::PropString feature = map.findString(name, err);
        FUZZ_CHECK(kReader, static_cast<bool>(feature), who + " has no " + name);
        FUZZ_CHECK(kReader, feature.getValue(err) == given,
                   who + ": " + name + " is '" + feature.getValue(err) + "', the configuration gives '" +
                       given + "'");
    };
    // Takes the map as a parameter so the same check serves the camera's map and the driver's map
    // below.
    const auto number = [&](const vsx::PropertyMap& in, const char* name, int64_t given,
                            const std::string& shown) {
        if (!camera.judged(name))
            return;
        const vsx::PropInteger feature = in.findInteger(name, err);
        FUZZ_CHECK(kReader, static_cast<bool>(feature), who + " has no " + name);
        FUZZ_CHECK(kReader, feature.value(err) == given,
                   who + ": " + name + " is " + std::to_string(feature.value(err)) +
                       ", the configuration gives " + shown);
    };
    text("DeviceVendorName", camera.vendor);
    text("DeviceVersion", camera.version);
    text("DeviceUserID", camera.userId);

    if (!camera.analog) {
        // The expected sensor size is the configured one after scaled(), for example 2592 wide
        // with minimum 16 and increment 16 gives 162, floored to 128.
        const int64_t width = scaled(camera.width, camera.widthMin, camera.widthInc);
        const int64_t height = scaled(camera.height, camera.heightMin, camera.heightInc);
        const std::string size = std::to_string(camera.width) + " x " + std::to_string(camera.height);
        number(map, "SensorWidth", width, std::to_string(width) + " (" + size + " scaled)");
        number(map, "SensorHeight", height, std::to_string(height) + " (" + size + " scaled)");
    } else if (camera.judged("Width") && camera.judged("Height") && camera.judged("Binning") &&
               camera.judged("VideoNorm")) {
        // A video sensor takes the size of its norm, NTSC at power-on,
        // whatever the configuration's sensor and scale.
        const vsx::PropInteger width = map.findInteger("Width", err);
        const vsx::PropInteger height = map.findInteger("Height", err);
        FUZZ_CHECK(kReader, width && height, who + " has no Width or Height");
        FUZZ_CHECK(kReader, width.maximum(err) == 720 && height.maximum(err) == 480,
                   who + "'s image reaches " + std::to_string(width.maximum(err)) + " x " +
                       std::to_string(height.maximum(err)) + ", not NTSC's 720 x 480");
    }

    if (camera.judged("TestPattern")) {
        const vsx::PropEnumeration pattern = map.findEnumeration("TestPattern", err);
        FUZZ_CHECK(kReader, static_cast<bool>(pattern), who + " has no TestPattern");
        // Only the two moving ramps are recognised; any other configured pattern, including an
        // unknown name, expects "Off".
        std::string given = "Off";
        for (const char* name : {"GreyDiagonalRampMoving", "ColorRampMoving"})
            if (camera.pattern == name)
                given = name;
        FUZZ_CHECK(kReader, pattern.selectedEntryName(err) == given,
                   who + " shows the test pattern " + pattern.selectedEntryName(err) +
                       ", the configuration gives '" + camera.pattern + "'");
    }
    if (camera.judged("FrameIdStamp")) {
        const vsx::PropBoolean stamp = map.findBoolean("FrameIdStamp", err);
        FUZZ_CHECK(kReader, static_cast<bool>(stamp), who + " has no FrameIdStamp");
        FUZZ_CHECK(kReader, stamp.value(err) == camera.frameIdStamp,
                   who + "'s FrameIdStamp is not the configuration's");
    }

    // Left out, unless added again or the root of the tree.
    for (const std::string& name : camera.remove)
        if (name != "Root" && !name.empty())
            if (camera.added.find("\"" + name + "\"") == std::string::npos)
                FUZZ_CHECK(kReader, !map.find(name, err),
                           who + " keeps the feature " + name + " the configuration removes");

    // A network camera's stored addresses, in the representation given.
    const InterfaceModel* i = listing.interface(camera.interface);
    // Stored addresses exist only for cameras on a GigE Vision interface.
    if (i->tl != 1)
        return;
    const vsx::PropertyMap driver = grabber.driverPropertyMap(err);
    for (const auto& [name, address] :
         {std::pair<const char*, uint32_t>{"GevDeviceIPConfigPersistentIPAddress", camera.ip},
          {"GevDeviceIPConfigPersistentSubnetMask", camera.mask},
          {"GevDeviceIPConfigPersistentGateway", camera.gateway}}) {
        number(driver, name, address, quad(address));
        // The representation is checked only when the feature exists; a missing judged feature has
        // already failed in number().
        if (const vsx::PropInteger feature = driver.findInteger(name, err))
            FUZZ_CHECK(kReader, feature.representation(err) == camera.addressRepresentation,
                       who + ": " + name + " is shown in representation " +
                           std::to_string(feature.representation(err)) + ", the configuration gives " +
                           std::to_string(camera.addressRepresentation));
    }
}

// The camera's pixel formats, and the one selected at power-on, as the
// configuration gives them.
void check_formats(const vsx::PropertyMap& map, const Camera& camera)
{
    vsx::Error err(vsx::Error::Record);
    const vsx::PropEnumeration formats = map.findEnumeration("PixelFormat", err);
    FUZZ_CHECK(kReader, static_cast<bool>(formats), "camera " + camera.serial + " has no PixelFormat");
    std::vector<std::string> entries;
    for (const vsx::Property& entry : formats.entries(err))
        entries.push_back(entry.name(err));
    // The power-on format is the default format when it is one of the listed formats, and
    // otherwise the first; the list must not be empty.
    std::string selected = camera.formats.front();
    for (const std::string& f : camera.formats)
        if (f == camera.defaultFormat)
            selected = f;
    const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names)
            text += " " + n;
        return text;
    };
    // The entries are compared in order, so the same formats in a different order also fail.
    FUZZ_CHECK(kReader, entries == camera.formats,
               "camera " + camera.serial + " offers the pixel formats" + list(entries) +
                   ", the configuration gives" + list(camera.formats));
    FUZZ_CHECK(kReader, formats.selectedEntryName(err) == selected,
               "camera " + camera.serial + " starts in " + formats.selectedEntryName(err) +
                   ", the configuration gives " + selected);
}

// What binning and an offset do to the largest image width, as the entry's
// "binningReducesMax" and "offsetLimitsSize" say: binned, the sensor's width
// over the binning (or the whole sensor); with an offset, the width left
// beyond it (or the whole). The camera is left as it was found.
void check_binning_and_offset(const vsx::PropertyMap& map, const Camera& camera)
{
    if (camera.analog)
        return;
    for (const char* name : {"Binning", "Decimation", "Width", "Offset", "Sensor"})
        if (!camera.judged(name))
            return;
    vsx::Error err(vsx::Error::Record);
    const vsx::PropInteger binning = map.findInteger("BinningHorizontal", err);
    const vsx::PropInteger width = map.findInteger("Width", err);
    const vsx::PropInteger widthMax = map.findInteger("WidthMax", err);
    const vsx::PropInteger offset = map.findInteger("OffsetX", err);
    const vsx::PropInteger sensor = map.findInteger("SensorWidth", err);
    // Only integer binning is judged; a map with a Binning enumeration, or with any of these
    // features missing, is skipped.
    if (!binning || !width || !offset || !sensor || map.findEnumeration("Binning", err))
        return;
    // Decimation other than 1 would also shrink the maximum width, so the checks below would not
    // hold.
    if (const vsx::PropInteger decimation = map.findInteger("DecimationHorizontal", err);
        decimation && decimation.value(err) != 1)
        return;
    const std::string who = "camera " + camera.serial;
    const int64_t full = sensor.value(err), wmin = width.minimum(err), winc = width.increment(err);
    const int64_t before = width.value(err);
    // Runs only when binning starts at 1 and accepts 2; with binningReducesMax a 64-wide sensor
    // expects WidthMax 32, and a width maximum of grid_floor(32, 16, 8) = 32.
    if (binning.value(err) == 1 && binning.setValue(2, err)) {
        const int64_t limit = camera.binningReducesMax ? full / 2 : full;
        if (widthMax)
            FUZZ_CHECK(kReader, widthMax.value(err) == limit,
                       who + " binned by 2 shows WidthMax " + std::to_string(widthMax.value(err)) +
                           " of a sensor " + std::to_string(full) + " wide, binningReducesMax " +
                           (camera.binningReducesMax ? "true" : "false"));
        FUZZ_CHECK(kReader, width.maximum(err) == grid_floor(limit, wmin, winc),
                   who + " binned by 2 reaches a width of " + std::to_string(width.maximum(err)) +
                       " of a sensor " + std::to_string(full) + " wide, binningReducesMax " +
                       (camera.binningReducesMax ? "true" : "false"));
        // Binning is set back before the offset check so that check sees the full sensor.
        binning.setValue(1, err);
    }
    // The width is first set to its minimum so the offset can reach its largest value.
    if (offset.value(err) == 0 && width.setValue(wmin, err)) {
        const int64_t shift = offset.maximum(err);
        if (shift > 0 && offset.setValue(shift, err)) {
            // With offsetLimitsSize the width left beyond the offset is expected: sensor 80,
            // offset 64, minimum 16, increment 8 gives grid_floor(16, 16, 8) = 16; without it, the
            // whole sensor's grid.
            const int64_t limit = camera.offsetLimitsSize
                                      ? std::max(wmin, grid_floor(full - shift, wmin, winc))
                                      : grid_floor(full, wmin, winc);
            FUZZ_CHECK(kReader, width.maximum(err) == limit,
                       who + " at OffsetX " + std::to_string(shift) + " reaches a width of " +
                           std::to_string(width.maximum(err)) + " of a sensor " + std::to_string(full) +
                           " wide, offsetLimitsSize " + (camera.offsetLimitsSize ? "true" : "false"));
            // The offset goes back to 0 before the width is restored, so the earlier width fits
            // again.
            offset.setValue(0, err);
        }
        width.setValue(before, err);
    }
}

} // namespace quorel::fuzz::simconfig
