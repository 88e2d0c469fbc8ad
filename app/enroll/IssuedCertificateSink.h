#pragma once

struct x509_st;

// Where an enrollment hands the certificate it has just installed, for the screens that show or
// use it next. The program registers one (the application delegate); the receiver takes its own
// reference when it keeps the certificate.
class IssuedCertificateSink
{
public:
    virtual ~IssuedCertificateSink() = default;
    virtual void certificateInstalled(x509_st *certificate) = 0;

    static IssuedCertificateSink *current() { return s_current; }
    static void setCurrent(IssuedCertificateSink *sink) { s_current = sink; }

private:
    static inline IssuedCertificateSink *s_current = nullptr;
};
