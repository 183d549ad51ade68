#include "http/tls_openssl_context.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "http/ca_file.h"

// The system's roots are read as a CA file is, during the handshake that
// needs them: each file a regular file of 4 MiB at most, opened without
// waiting. What a handshake reads is thus bounded by size and kind, never
// by a wait: a FIFO or a huge file named by SSL_CERT_FILE or standing in
// the hashed folder is refused, and the handshake goes on to its end
// within the request's deadline, without that root.

int tls_add_certificates(X509_STORE* store, const std::string& pem)
{
    int added = 0;
    for (std::string_view block : pem_certificates(pem)) {
        BIO* in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
        X509* cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
        added += cert && X509_STORE_add_cert(store, cert) == 1;
        X509_free(cert);
        BIO_free(in);
    }
    ERR_clear_error();
    return added;
}

namespace {

// The certificate of the store whose subject is name, set in ret; 0 when
// the store holds none.
int found_in_store(X509_STORE* store, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret)
{
    X509_STORE_lock(store);
    X509* root = X509_OBJECT_get0_X509(
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name));
    int found = root && X509_OBJECT_set1_X509(ret, root);
    X509_STORE_unlock(store);
    // The caller takes a reference of its own, as from the library's lookups.
    if (found)
        X509_free(root);
    return found;
}

// The lookup of the system's bundle file: it reads the file whole the first
// time a chain needs a root that neither the store nor the hashed folder
// holds, and never before. Most runs verify from a root of the folder or of
// the CA file, and the bundle's 150 or so roots, read at start, would be
// held for the whole run (about 1 MB). Its data is the file's path until
// the file is read; a run verifies one chain at a time, so no lock guards it.
int bundle_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* ret)
{
    std::string* file = static_cast<std::string*>(X509_LOOKUP_get_method_data(lookup));
    if (!file || type != X509_LU_X509)
        return 0;
    X509_LOOKUP_set_method_data(lookup, nullptr);
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    std::string pem, reason;
    if (read_ca_file(*file, pem, reason))
        tls_add_certificates(store, pem);
    delete file;
    return found_in_store(store, type, name, ret);
}

void bundle_free(X509_LOOKUP* lookup)
{
    delete static_cast<std::string*>(X509_LOOKUP_get_method_data(lookup));
}

// The folders of a list as OpenSSL takes them: separated by ':', empty
// ones skipped.
std::vector<std::string> folders_of(const std::string& list)
{
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// The lookup of the hashed folders, as OpenSSL's own names its files: the
// roots whose subject is name stand in <hash>.0, <hash>.1 and on, up to the
// first number missing, where <hash> is X509_NAME_hash_ex of the subject
// (the hash of before OpenSSL 1.0.0 is not tried, nor by the library). The
// files of one folder are read, then the next folder only when none of them
// was the root. A file refused ends its folder's sequence, as one the
// library fails to load does. Its data is the list of folders.
int folder_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* ret)
{
    auto* folders = static_cast<std::vector<std::string>*>(X509_LOOKUP_get_method_data(lookup));
    if (!folders || type != X509_LU_X509)
        return 0;
    int hashed = 0;
    unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &hashed);
    if (!hashed) {
        ERR_clear_error();
        return 0;
    }
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    for (const std::string& folder : *folders) {
        for (int n = 0;; ++n) {
            char file[32];
            std::snprintf(file, sizeof file, "/%08lx.%d", hash, n);
            std::string pem, reason;
            if (!read_ca_file(folder + file, pem, reason))
                break;
            tls_add_certificates(store, pem);
        }
        if (found_in_store(store, type, name, ret))
            return 1;
    }
    return 0;
}

void folder_free(X509_LOOKUP* lookup)
{
    delete static_cast<std::vector<std::string>*>(X509_LOOKUP_get_method_data(lookup));
}

using lookup_method = std::unique_ptr<X509_LOOKUP_METHOD, void (*)(X509_LOOKUP_METHOD*)>;

X509_LOOKUP_METHOD* made_method(const char* name, X509_LOOKUP_get_by_subject_fn by_subject,
                                void (*free_data)(X509_LOOKUP*))
{
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new(name);
    if (made) {
        X509_LOOKUP_meth_set_get_by_subject(made, by_subject);
        X509_LOOKUP_meth_set_free(made, free_data);
    }
    return made;
}

X509_LOOKUP_METHOD* bundle_method()
{
    static const lookup_method method(
        made_method("system bundle, read when needed", bundle_by_subject, bundle_free),
        X509_LOOKUP_meth_free);
    return method.get();
}

X509_LOOKUP_METHOD* folder_method()
{
    static const lookup_method method(
        made_method("system hashed folders, read per root", folder_by_subject, folder_free),
        X509_LOOKUP_meth_free);
    return method.get();
}

// The lookup of method added to store with data, or data freed.
template <typename data_type>
void add_lookup(X509_STORE* store, X509_LOOKUP_METHOD* method, data_type* data)
{
    X509_LOOKUP* lookup = method ? X509_STORE_add_lookup(store, method) : nullptr;
    if (lookup)
        X509_LOOKUP_set_method_data(lookup, data);
    else
        delete data;
}

} // namespace

void tls_add_system_roots(X509_STORE* store)
{
    const char* folders = std::getenv(X509_get_default_cert_dir_env());
    add_lookup(store, folder_method(),
               new std::vector<std::string>(
                   folders_of(folders ? folders : X509_get_default_cert_dir())));
    const char* bundle = std::getenv(X509_get_default_cert_file_env());
    add_lookup(store, bundle_method(),
               new std::string(bundle ? bundle : X509_get_default_cert_file()));
    ERR_clear_error();
}
