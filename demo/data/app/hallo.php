<?php
// The demo's PHP page: /app/Demo/anna/geheim/hallo.php runs it through php-cgi, with the
// logged-in employee and the client's database in the environment.
header('Content-Type: text/plain; charset=UTF-8');
echo 'Hallo ', getenv('ZELM_USERNAME'), ', hier ist PHP ', PHP_VERSION, "\n";
echo 'Datenbank: ', getenv('ZELM_DATABASE'), ', Port des Dienstes: ', getenv('ZELM_PORT'), "\n";
