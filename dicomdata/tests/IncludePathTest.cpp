// The include path of dicomdata (and of its tests) holds its own folder and what its row in the
// layer table reaches; a higher layer, or a platform header the row does not name, is not found.
#if !__has_include("dicomdata/records/QevDicomImage.h") || !__has_include("foundation/Vector3D.h")
#error "dicomdata's include path lacks a folder its row reaches"
#endif
#if !__has_include("dcmtk/dcmjp2k/d2decode.h") || !__has_include("platform/MessagePayload.h")
#error "dicomdata's include path lacks a folder or header its row reaches"
#endif
#if __has_include("platform/MessageService.h") || __has_include("scene/SceneBase.h")
#error "dicomdata's include path holds a header its row does not reach"
#endif
#if __has_include("cells/Cell.h") || __has_include("shell/MainFrm.h")
#error "dicomdata's include path holds a folder its row does not reach"
#endif
