# Precompiled Qt headers for the Qt libraries (host, plug-in framework, page
# plug-ins): their files spend about a third of their compile time reading the
# same Qt headers. kz_use_qt_pch(target) gives it to a library whose flags
# match. Their test programs keep the shared test header: one with GoogleTest
# and Qt together took longer to build than its few users saved.
set(KZ_QT_PCH_HEADERS
  <QApplication> <QCoreApplication> <QDebug> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QMenu> <QNetworkAccessManager> <QNetworkReply>
  <QNetworkRequest> <QObject> <QPointer> <QProcess> <QSettings> <QString> <QStringList>
  <QTcpServer> <QThread> <QTimer> <QUrl> <QWebFrame> <QWebPage> <QWebView> <QWidget>
  <atomic> <functional> <map> <memory> <mutex> <string> <thread> <vector>)

if(TARGET Qt5::Widgets AND TARGET Qt5::Network AND TARGET Qt5::WebKitWidgets)
  # Flags as kz_add_library gives a library of the plug-in framework's folder.
  add_library(kz_qt_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/kz_qt_pch.cpp)
  target_compile_options(kz_qt_pch PRIVATE ${KZ_WARNINGS})
  kz_unoptimised_folder(_kz_qt_pch_unoptimised ${CMAKE_SOURCE_DIR}/plugin)
  if(_kz_qt_pch_unoptimised)
    target_compile_options(kz_qt_pch PRIVATE -O0)
  endif()
  target_link_libraries(kz_qt_pch PRIVATE Qt5::Widgets Qt5::Network Qt5::WebKitWidgets)
  target_precompile_headers(kz_qt_pch PRIVATE ${KZ_QT_PCH_HEADERS})
endif()

function(kz_use_qt_pch target)
  if(NOT TARGET ${target})
    return()
  endif()
  # A library built with other flags than the header would only be warned off it.
  kz_unoptimised_folder(unoptimised ${CMAKE_CURRENT_SOURCE_DIR})
  if(TARGET kz_qt_pch AND unoptimised STREQUAL _kz_qt_pch_unoptimised)
    target_precompile_headers(${target} REUSE_FROM kz_qt_pch)
  endif()
endfunction()
