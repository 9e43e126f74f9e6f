/* vsxsim.h - control of the simulated cameras behind vsxcore.h, for tests and
 * manual experiments. Cameras are addressed by serial number. Environment:
 *   VSXSIM_CAMERAS        comma list of built-in camera ids (usb-color, usb-mono16,
 *                         gige-color, gige-unreachable, analog)
 *   VSXSIM_CONFIG         a JSON camera configuration (file path or inline JSON)
 *   VSXSIM_CLOCK          realtime (default), fast or manual
 *   VSXSIM_DETERMINISTIC  1: no noise, fixed seed, exact ideal pixels, no coalescing
 *   VSXSIM_SEED           seed of the random parts
 *   VSXSIM_FAULTS         fault rules (file path or inline JSON, an object or an array)
 *   VSXSIM_LOG            "stderr" or a file path; VSXSIM_LOG_LEVEL 0 errors .. 3 debug
 *   VSXSIM_SENSOR_SCALE   shrinks every sensor by this factor (0 < s <= 1)
 *   VSXSIM_RETURNED_FILL  a byte value (0 to 255, or 0x00 to 0xff) written over every byte of a
 *                         queue sink's buffer the moment the program lets go of its last reference
 *                         (tests: a frame read after its buffer went back shows it); unset, a
 *                         buffer keeps its bytes until the next frame is rendered into it
 */
#ifndef VSXSIM_H
#define VSXSIM_H

#include "vsxcore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the camera set (JSON, see the README); fires device-list-changed. */
VSX_API bool vsxsim_configure(const char* json);
/* Plugs a camera in or out; unplugging an open camera is a device loss. */
VSX_API bool vsxsim_plug(const char* serial, bool present);
/* Adds a fault rule (JSON object); returns its id (> 0) or -1. A rule with "hold": true makes
 * the call wait until vsxsim_clear_faults and then go through. A rule on the function
 * "vsx_videowriter_encoder" acts each time a video writer's encoder has returned a frame into
 * its file: a hold keeps the encoder from going on (a slow encoder), a failure fails the file as
 * an encoder failure does. A rule on "vsx_videowriter_frame_taken" acts each time a video
 * writer's encoder has taken a frame, before vsx_videowriter_add_frame returns: only a hold acts
 * there (the frame counts as pending meanwhile). A rule on "vsx_temporaries_sweep" acts each time
 * the sweep of the temporary files that killed writes left in a folder reads an entry of the
 * folder: only a hold acts there, as a folder on a share that stopped answering (the library's
 * end gives up on a sweep held longer than five seconds). vsxsim_stats counts the calls a hold
 * keeps waiting ("heldCalls"). */
VSX_API int vsxsim_inject_fault(const char* json);
VSX_API void vsxsim_clear_faults(void);
/* A camera-side change of a feature (bypasses locks and read-only, notifies). */
VSX_API bool vsxsim_camera_write(const char* serial, const char* feature, const char* value_text);
/* A pulse on an input line ("Line1" ...). */
VSX_API bool vsxsim_trigger_line(const char* serial, const char* line);
/* Forces one device event ("ExposureStart", "ExposureEnd", "FrameTriggerMissed", "Overtemperature")
 * when its EventNotification is On. The built-in events write their integer data first; an event
 * without built-in data only notifies its "Event<name>" feature, when a configuration added one
 * (its data features are set with vsxsim_camera_write). */
VSX_API bool vsxsim_fire_event(const char* serial, const char* event);
/* Manual clock: lets the camera produce count more frames. */
VSX_API bool vsxsim_step(const char* serial, int count);
/* "Reachable", "IncompatibleDriver" or "NotReachable". */
VSX_API bool vsxsim_set_driver_status(const char* serial, const char* status);
VSX_API bool vsxsim_set_ip(const char* serial, const char* ip, const char* mask, const char* gateway);
/* Waits until every queued notification and queued frame has been delivered, and every sweep of
 * the temporary files that killed writes left in a folder has ended. */
VSX_API bool vsxsim_flush(int timeout_ms);
/* JSON statistics of one camera (serial) or of the whole library (NULL), with the library's
 * "liveReferences", "openFiles", "heldCalls", "deviceListRegistrations" and "eventThreads" (the
 * event threads of cameras and of the library that run); buffer protocol as
 * vsx_propmap_get_value_string. */
VSX_API bool vsxsim_stats(const char* serial, char* buffer, size_t* size);
/* Orderly stop of every thread, stream and registration; the library is then uninitialised. */
VSX_API void vsxsim_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif /* VSXSIM_H */
