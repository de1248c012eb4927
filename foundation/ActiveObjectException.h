#pragma once

#include <exception>

namespace VornDicomCommon {

/// Failures of an active object; each class answers its fixed text.
class ActiveObjectException : public std::exception
{
public:
    const char* what() const noexcept override { return "Active Object Exception"; }
};

class ActObjConstructorFailure : public ActiveObjectException
{
public:
    const char* what() const noexcept override { return "Active Object Constructor Failure"; }
};

class ActObjSynchronizeFailure : public ActiveObjectException
{
public:
    const char* what() const noexcept override { return "Active Object Synchronization Failure"; }
};

class ActObjSynchronizeTimeout : public ActiveObjectException
{
public:
    const char* what() const noexcept override { return "Active Object Synchronization Timeout"; }
};

/// Thrown by a command to end the loop of the worker that executes it.
class ActObjQuitThreadLoop : public ActiveObjectException
{
public:
    const char* what() const noexcept override { return "Active Object Quit Loop."; }
};

} // namespace VornDicomCommon
